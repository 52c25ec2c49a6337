/* examples/thread_pool.c - a pool of workers serving connections: each
 * worker takes the next connection off the pool's queue, reads what it sent
 * in pieces with a reader of its own, and answers; no lock around the library. */
#define GC_THREADS /* before gc.h: pthread_create becomes the collector's */
#include <gc/gc.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "tazu.h"

enum { WORKERS = 4, CONNECTIONS = 12 };

static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER; /* the pool's own */
static int next_connection;
static char answers[CONNECTIONS][80];

static void *worker(void *unused) {
  (void)unused;
  for (;;) {
    char sent[64];
    size_t at, length;
    object *request;
    tazu_reader *reader;
    int c;
    pthread_mutex_lock(&queue_lock);
    c = next_connection++;
    pthread_mutex_unlock(&queue_lock);
    if (c >= CONNECTIONS) return NULL;

    /* What connection c sends, arriving 5 bytes at a time. */
    length = (size_t)snprintf(sent, sizeof sent, "(reading (sensor %d) (celsius %d))", c, 20 + c);
    reader = tazu_reader_new();
    for (at = 0; at < length; at += 5)
      tazu_reader_feed(reader, sent + at, length - at < 5 ? length - at : 5);
    tazu_reader_end(reader);
    while (tazu_reader_next(reader, &request)) {
      object *celsius = car(cdr(car(cdr(cdr(request)))));
      object *kelvin = math_add(celsius, make_integer(273));
      snprintf(answers[c], sizeof answers[c], "%s",
               format("~A: ~D K", car(cdr(car(cdr(request)))), kelvin));
    }
  }
}

int main(void) {
  pthread_t threads[WORKERS];
  int i;
  GC_INIT(); /* the collector first, from the main thread */
  tazu_init();
  for (i = 0; i < WORKERS; i++) pthread_create(&threads[i], NULL, worker, NULL);
  for (i = 0; i < WORKERS; i++) pthread_join(threads[i], NULL);
  for (i = 0; i < CONNECTIONS; i++) printf("sensor %s\n", answers[i]);
  return 0;
}
