#include "tazu.h"
