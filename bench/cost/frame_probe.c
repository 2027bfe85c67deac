// frame_probe: starts a program on the current X display and measures it.
//
//   frame_probe SECONDS WORKDIR PROGRAM [ARGS...]
//
// Prints one line of key=value pairs:
//   startup_ms  process start (just before exec) to the first presented frame
//   window_ms   process start to the moment its 1000x600 window is viewable
//   cpu_per_s   CPU seconds (user + sys, all threads) per wall second of play,
//               counted from the first presented frame for SECONDS seconds
//   hwm_kib     peak resident memory (VmHWM) at the end of play
//   rss_kib     resident memory (VmRSS) at the end of play
//
// The first presented frame is the first moment an X client can read the
// background colour (227, 220, 194) back from the program's window: before its
// first buffer swap the window holds no such pixel, and under Xvfb the swap
// copies the finished frame into the server at once. The window list and one
// pixel are polled every 0.2 ms, so the figure is good to well under 1 ms of
// polling error. (Under Xvfb the GL driver is llvmpipe, which renders on the CPU
// and copies each frame with XPutImage: the figures are those of this software
// path, not of a GPU; both programs pay the same path.)
//
// CPU time is read from /proc/PID/task/*/schedstat (nanoseconds on CPU per
// thread) at the first frame and at the end of play: the clock-tick counters
// of /proc/PID/stat are too coarse (10 ms) for a ratio that must be told from
// 1.05. Threads that end during play would be missed; the game and the floor
// keep theirs (the GL driver's workers live as long as the context).
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void sleep_s(double seconds) {
    struct timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&ts, NULL);
}

// Sum of the on-CPU nanoseconds of every thread of the process.
static double cpu_seconds(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (!dir) {
        return -1.0;
    }
    double total = 0.0;
    struct dirent* entry;
    while ((entry = readdir(dir))) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, entry->d_name);
        FILE* f = fopen(file, "r");
        if (!f) {
            continue;
        }
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1) {
            total += ns / 1e9;
        }
        fclose(f);
    }
    closedir(dir);
    return total;
}

static long status_kib(pid_t pid, const char* key) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        return -1;
    }
    char line[256];
    long value = -1;
    size_t key_length = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
            value = strtol(line + key_length + 1, NULL, 10);
            break;
        }
    }
    fclose(f);
    return value;
}

// X errors are expected while the window comes and goes; they only mean "not yet".
static int ignore_x_error(Display* display, XErrorEvent* event) {
    (void)display;
    (void)event;
    return 0;
}

// The program's 1000x600 top-level window once it is viewable, else 0.
static Window find_window(Display* display) {
    Window root_return, parent_return, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children,
                    &count)) {
        return 0;
    }
    for (unsigned int i = 0; i < count && !found; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width == 1000 &&
            attributes.height == 600) {
            found = children[i];
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// Whether the window shows the background colour at a point no sprite covers
// in the first frames (the middle of the window, well below a new coin).
static int shows_background(Display* display, Window window) {
    XImage* image = XGetImage(display, window, 500, 300, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        return 0;
    }
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((pixel >> 16) & 0xff) == 227 && ((pixel >> 8) & 0xff) == 220 && (pixel & 0xff) == 194;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s SECONDS WORKDIR PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    double play_seconds = atof(argv[1]);
    const char* workdir = argv[2];

    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "frame_probe: cannot open display %s\n", getenv("DISPLAY"));
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    if (find_window(display)) {
        fprintf(stderr, "frame_probe: a 1000x600 window is already on this display\n");
        return 2;
    }

    double start = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workdir) != 0) {
            _exit(127);
        }
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execv(argv[3], argv + 3);
        _exit(127);
    }

    double window_at = -1.0, frame_at = -1.0;
    Window window = 0;
    int status = 0;
    while (frame_at < 0.0) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "frame_probe: %s ended before its first frame (status %d)\n", argv[3],
                    status);
            return 1;
        }
        if (now_s() - start > 30.0) {
            fprintf(stderr, "frame_probe: no frame from %s within 30 s\n", argv[3]);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 1;
        }
        if (!window) {
            window = find_window(display);
            if (window) {
                window_at = now_s();
            }
        }
        if (window && shows_background(display, window)) {
            frame_at = now_s();
        }
        if (frame_at < 0.0) {
            sleep_s(0.0002);
        }
    }
    double cpu_at_frame = cpu_seconds(pid);

    sleep_s(play_seconds);
    double cpu_at_end = cpu_seconds(pid);
    double end = now_s();
    long hwm = status_kib(pid, "VmHWM");
    long rss = status_kib(pid, "VmRSS");
    if (waitpid(pid, &status, WNOHANG) == pid) {
        fprintf(stderr, "frame_probe: %s ended during play (status %d)\n", argv[3], status);
        return 1;
    }
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    XCloseDisplay(display);

    printf("startup_ms=%.2f window_ms=%.2f cpu_per_s=%.5f hwm_kib=%ld rss_kib=%ld\n",
           (frame_at - start) * 1e3, (window_at - start) * 1e3,
           (cpu_at_end - cpu_at_frame) / (end - frame_at), hwm, rss);
    return 0;
}
