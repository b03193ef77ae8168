/* Forced into every file of the raylib build for the browser (-include).
 * raylib 6's web platform calls two GLFW 3.3 functions that the GLFW 3.2
 * emulation of Debian's emscripten 3.1.6 does not have. Both only pass window
 * attributes on that the browser decides anyway (whether the canvas may be
 * resized by the user, and the monitor's content scale), so doing nothing is
 * what GLFW 3.2 would have done. */
#ifndef STAPIX_GLFW_COMPAT_H
#define STAPIX_GLFW_COMPAT_H

typedef struct GLFWwindow GLFWwindow;
typedef void (*GLFWwindowcontentscalefun)(GLFWwindow*, float, float);

static inline void glfwSetWindowAttrib(GLFWwindow* window, int attribute, int value) {
    (void)window;
    (void)attribute;
    (void)value;
}

static inline GLFWwindowcontentscalefun glfwSetWindowContentScaleCallback(GLFWwindow* window,
                                                                          GLFWwindowcontentscalefun callback) {
    (void)window;
    (void)callback;
    return 0;
}

#endif
