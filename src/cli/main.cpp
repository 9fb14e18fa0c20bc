#include <cstdio>

int main() {
    std::puts("vexlor-cli: not built yet");
    return 1;
}
