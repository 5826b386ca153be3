// The OpenGL 3.3 core entry points the program uses, every one loaded by
// name from the current context's driver, and the shader helpers shared by
// the window presenter and the graphics card's 3D renderer.
#pragma once
#include <cstddef>
#include "types.h"

typedef unsigned int GLenum;
typedef unsigned char GLubyte;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef int GLint;
typedef unsigned int GLuint;
typedef int GLsizei;
typedef float GLfloat;
typedef char GLchar;
typedef ptrdiff_t GLsizeiptr;

#if defined(_WIN32)
#define QM_GLAPI __stdcall
#else
#define QM_GLAPI
#endif

// name, result, arguments; in the order they are loaded.
#define QM_GL_FUNCTIONS \
    X(GetString, const GLubyte *, (GLenum)) \
    X(GetIntegerv, void, (GLenum, GLint *)) \
    X(GetError, GLenum, (void)) \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei)) \
    X(Clear, void, (GLbitfield)) \
    X(ClearStencil, void, (GLint)) \
    X(Enable, void, (GLenum)) \
    X(Disable, void, (GLenum)) \
    X(DepthFunc, void, (GLenum)) \
    X(DepthMask, void, (GLboolean)) \
    X(ColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean)) \
    X(ColorMaski, void, (GLuint, GLboolean, GLboolean, GLboolean, GLboolean)) \
    X(StencilFunc, void, (GLenum, GLint, GLuint)) \
    X(StencilOp, void, (GLenum, GLenum, GLenum)) \
    X(StencilMask, void, (GLuint)) \
    X(BlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum)) \
    X(BlendEquation, void, (GLenum)) \
    X(DrawArrays, void, (GLenum, GLint, GLsizei)) \
    X(PixelStorei, void, (GLenum, GLint)) \
    X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *)) \
    X(Finish, void, (void)) \
    X(GenTextures, void, (GLsizei, GLuint *)) \
    X(DeleteTextures, void, (GLsizei, const GLuint *)) \
    X(BindTexture, void, (GLenum, GLuint)) \
    X(ActiveTexture, void, (GLenum)) \
    X(TexParameteri, void, (GLenum, GLenum, GLint)) \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *)) \
    X(TexImage2DMultisample, void, (GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)) \
    X(GenFramebuffers, void, (GLsizei, GLuint *)) \
    X(DeleteFramebuffers, void, (GLsizei, const GLuint *)) \
    X(BindFramebuffer, void, (GLenum, GLuint)) \
    X(FramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint)) \
    X(CheckFramebufferStatus, GLenum, (GLenum)) \
    X(DrawBuffers, void, (GLsizei, const GLenum *)) \
    X(ClearBufferfv, void, (GLenum, GLint, const GLfloat *)) \
    X(ClearBufferfi, void, (GLenum, GLint, GLfloat, GLint)) \
    X(CreateShader, GLuint, (GLenum)) \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar *const *, const GLint *)) \
    X(CompileShader, void, (GLuint)) \
    X(GetShaderiv, void, (GLuint, GLenum, GLint *)) \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei *, GLchar *)) \
    X(CreateProgram, GLuint, (void)) \
    X(AttachShader, void, (GLuint, GLuint)) \
    X(LinkProgram, void, (GLuint)) \
    X(GetProgramiv, void, (GLuint, GLenum, GLint *)) \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei *, GLchar *)) \
    X(UseProgram, void, (GLuint)) \
    X(DeleteShader, void, (GLuint)) \
    X(GetUniformLocation, GLint, (GLuint, const GLchar *)) \
    X(Uniform1i, void, (GLint, GLint)) \
    X(Uniform2i, void, (GLint, GLint, GLint)) \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat)) \
    X(Uniform4i, void, (GLint, GLint, GLint, GLint, GLint)) \
    X(Uniform1iv, void, (GLint, GLsizei, const GLint *)) \
    X(Uniform3fv, void, (GLint, GLsizei, const GLfloat *)) \
    X(Uniform4fv, void, (GLint, GLsizei, const GLfloat *)) \
    X(GenVertexArrays, void, (GLsizei, GLuint *)) \
    X(BindVertexArray, void, (GLuint)) \
    X(GenBuffers, void, (GLsizei, GLuint *)) \
    X(BindBuffer, void, (GLenum, GLuint)) \
    X(BufferData, void, (GLenum, GLsizeiptr, const void *, GLenum)) \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void *)) \
    X(EnableVertexAttribArray, void, (GLuint)) \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *)) \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat)) \
    X(Uniform1f, void, (GLint, GLfloat)) \
    X(Uniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat)) \
    X(ReadBuffer, void, (GLenum))

struct GlFunctions {
#define X(name, result, args) result(QM_GLAPI *name) args;
    QM_GL_FUNCTIONS
#undef X
};
extern GlFunctions gl;

// Loads the table once (later calls return 1); 0 with the missing name kept.
int gl_load_functions();
// The first entry point that could not be loaded ("" when none).
const char *gl_missing_name();
// 0 on failure, with the info log on standard error.
GLuint gl_compile_shader(GLenum kind, const char *source);
GLuint gl_build_program(const char *vertex_source, const char *fragment_source);

enum : GLenum {
    GL_NO_ERROR_ = 0,
    GL_TRIANGLES = 0x0004,
    GL_TRIANGLE_STRIP = 0x0005,
    GL_DEPTH_TEST = 0x0B71,
    GL_STENCIL_TEST = 0x0B90,
    GL_SCISSOR_TEST = 0x0C11,
    GL_CULL_FACE = 0x0B44,
    GL_BLEND = 0x0BE2,
    GL_MULTISAMPLE = 0x809D,
    GL_TEXTURE_2D = 0x0DE1,
    GL_UNPACK_ROW_LENGTH = 0x0CF2,
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_RGBA = 0x1908,
    GL_BGRA = 0x80E1,
    GL_RGBA8 = 0x8058,
    GL_NEAREST = 0x2600,
    GL_LINEAR = 0x2601,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_TEXTURE_MAX_LEVEL = 0x813D,
    GL_CLAMP_TO_EDGE = 0x812F,
    GL_TEXTURE0 = 0x84C0,
    GL_FRAMEBUFFER = 0x8D40,
    GL_READ_FRAMEBUFFER = 0x8CA8,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_FUNC_ADD = 0x8006,
    GL_ONE = 1,
    GL_SRC_ALPHA = 0x0302,
    GL_ONE_MINUS_SRC_ALPHA = 0x0303,
    GL_BACK = 0x0405,
    GL_VERTEX_SHADER = 0x8B31,
    GL_FRAGMENT_SHADER = 0x8B30,
    GL_COMPILE_STATUS = 0x8B81,
    GL_LINK_STATUS = 0x8B82,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
};
