// A program that keeps running for half a minute: the running program file
// of the Windows replacement test.

#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
