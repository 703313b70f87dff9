/* Test support of the denoiser: makes failure paths of its callers reachable. */
#ifndef VELTRA_DENOISE_TESTING_H
#define VELTRA_DENOISE_TESTING_H

#include "graphics/denoise/denoise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next oidnExecuteFilter of a filter on this device fails with the given code and message
 * before touching any image. */
void oidnTestingFailNextExecute(OIDNDevice device, OIDNError code, const char* message);

/* The memory bound to image `name` (after its byte offset), or null when none is bound. */
const void* oidnTestingGetFilterImage(OIDNFilter filter, const char* name);

/* "RT" or "RTLightmap". */
const char* oidnTestingGetFilterType(OIDNFilter filter);

#ifdef __cplusplus
}
#endif

#endif
