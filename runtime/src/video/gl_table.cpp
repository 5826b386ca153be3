// Loading the OpenGL entry points by name through SDL, and compiling and
// linking shaders.
#include "gl_table.h"
#include <SDL.h>
#include "log.h"

GlFunctions gl;

namespace {
int loaded;
const char *missing = "";
}  // namespace

int gl_load_functions() {
    if (loaded) return 1;
    // A missing entry point stops the loading; its name goes in the message.
#define X(name, result, args)                                                   \
    gl.name = (result(QM_GLAPI *) args)SDL_GL_GetProcAddress("gl" #name);     \
    if (!gl.name) {                                                             \
        missing = "gl" #name;                                                   \
        return 0;                                                               \
    }
    QM_GL_FUNCTIONS
#undef X
    missing = "";
    loaded = 1;
    return 1;
}

const char *gl_missing_name() { return missing; }

GLuint gl_compile_shader(GLenum kind, const char *source) {
    const GLuint shader = gl.CreateShader(kind);
    if (!shader) return 0;
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[2049];
        GLsizei n = 0;
        gl.GetShaderInfoLog(shader, 2048, &n, text);
        text[n < 0 ? 0 : n > 2048 ? 2048 : n] = 0;
        log_printf("[gl3d] shader: %s\n", text);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint gl_build_program(const char *vertex_source, const char *fragment_source) {
    const GLuint vs = gl_compile_shader(GL_VERTEX_SHADER, vertex_source);
    if (!vs) return 0;
    const GLuint fs = gl_compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        gl.DeleteShader(vs);
        return 0;
    }
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[2049];
        GLsizei n = 0;
        gl.GetProgramInfoLog(program, 2048, &n, text);
        text[n < 0 ? 0 : n > 2048 ? 2048 : n] = 0;
        log_printf("[gl3d] link: %s\n", text);
        return 0;
    }
    return program;
}
