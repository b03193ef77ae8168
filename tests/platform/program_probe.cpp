// A tiny program for the Windows platform tests: writes how it was started
// (its argument count and the first argument) into the file named by
// STAPIX_PROBE_REPORT, through a temporary name so the reader never sees half.

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* report = std::getenv("STAPIX_PROBE_REPORT");
    if (report == nullptr) return 1;
    std::string temporary = std::string(report) + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fprintf(file, "%s\n%d\n", argc > 0 ? argv[0] : "", argc - 1);
    std::fclose(file);
    return std::rename(temporary.c_str(), report) == 0 ? 0 : 1;
}
