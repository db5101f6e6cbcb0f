// The process entry.
#include "app/run.h"

// The program takes no arguments: everything it needs is built in.
int main() {
    return klov::app_main();
}
