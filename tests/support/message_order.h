// tests/support/message_order.h - the order in which read_list_from_string
// writes the messages a stream writes as it learns of them.  Header only:
// the fuzz harnesses use it too.
#ifndef TAZU_TEST_MESSAGE_ORDER_H
#define TAZU_TEST_MESSAGE_ORDER_H

#include <string>
#include <vector>

// A stream reports a string left open where it learns of it, at the end;
// read_list_from_string writes it before the parser's messages.  Message is
// any record with a std::string text.
template <class Message>
std::vector<Message> in_whole_text_order(const std::vector<Message> &all) {
  std::vector<Message> first, rest;
  for (const Message &m : all)
    (m.text == "Parse error: final string delimiter missing" ? first : rest).push_back(m);
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

#endif  // TAZU_TEST_MESSAGE_ORDER_H
