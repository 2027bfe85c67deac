// Under node with the host's file system (NODERAWFS), emscripten writes descriptor 1 through the
// node descriptor its stream holds; that one is swapped for the file's while the capture lives.
#include <emscripten/emscripten.h>

#include "stdout_capture.h"

int redirect_stdout(const char* path) {
    return EM_ASM_INT(
        {
            var stream = FS.streams[1];
            if (!stream || stream.nfd === undefined)
                return -1;
            var saved = stream.nfd;
            stream.nfd = require('fs').openSync(UTF8ToString($0), 'a');
            return saved;
        },
        path);
}

void undo_stdout_redirect(int saved) {
    if (saved < 0)
        return;
    EM_ASM(
        {
            var stream = FS.streams[1];
            require('fs').closeSync(stream.nfd);
            stream.nfd = $0;
        },
        saved);
}
