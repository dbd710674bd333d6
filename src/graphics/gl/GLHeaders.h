#pragma once

// OpenGL ES 3 with the extension enums of the compressed formats (ETC1, ATC, S3TC).
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
