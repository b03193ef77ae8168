// Loaded into the game with LD_PRELOAD by the self-update window tests: right
// after a rename that gives a file the name in $STAPIX_STOP_AFTER_RENAME (the
// last part of the new path), the program stops itself with SIGSTOP. A test
// can then kill it at exactly that point of an installation, which takes a
// fraction of a millisecond and cannot be hit from outside on a busy machine.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int namedAsAsked(const char* path) {
    const char* wanted = getenv("STAPIX_STOP_AFTER_RENAME");
    if (wanted == NULL || *wanted == '\0') return 0;
    const char* slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, wanted) == 0;
}

int rename(const char* from, const char* to) {
    static int (*realRename)(const char*, const char*);
    if (realRename == NULL) realRename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (realRename == NULL) return -1;
    const int result = realRename(from, to);
    if (result == 0 && namedAsAsked(to)) raise(SIGSTOP);
    return result;
}
