// A program: it may include what it depends on (high) and what that reaches publicly (low).
#include "high/High.h"
#include "low/Low.h"

int main()
{
    return 0;
}
