#include <cstdio>

// Until the application shell is built, the program only says so.
int main(int, char**)
{
    std::puts("Qorvane: the application shell is not built yet; nothing to start.");
    return 0;
}
