// Its own private dependency's headers are in reach.
#include "low/Low.h"
#include "mid/Mid.h"
