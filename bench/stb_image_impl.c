/* stb_image's implementation, GIF only, in its own translation unit: it is
 * third-party code and is built without our warning flags. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>
