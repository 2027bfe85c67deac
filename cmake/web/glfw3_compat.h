// Emscripten 3.1.6 implements the GLFW 3.2 interface; raylib's web backend also
// calls two functions from GLFW 3.3/3.4. It calls them only for resizable or
// high-DPI windows, which Vorrindel never asks for, so doing nothing is right.
// Force-included (-include) into every raylib source when building for the web.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#ifndef GLFW_SCALE_TO_MONITOR
typedef void (*GLFWwindowcontentscalefun)(GLFWwindow*, float, float);

static inline void glfwSetWindowAttrib(GLFWwindow* window, int attrib, int value) {
    (void)window;
    (void)attrib;
    (void)value;
}

static inline GLFWwindowcontentscalefun glfwSetWindowContentScaleCallback(
    GLFWwindow* window, GLFWwindowcontentscalefun callback) {
    (void)window;
    (void)callback;
    return 0;
}
#endif
