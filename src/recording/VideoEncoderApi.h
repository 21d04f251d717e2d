#pragma once
// The MP4 encoder behind a plain C interface. OpenCV's video output pulls in
// a few hundred libraries (FFmpeg, GDAL, codecs and their dependencies, about
// 50 MiB of memory), so it lives in a module of its own that the program
// loads the first time it writes a film; a viewer that never converts or
// films never carries it. Version 1 of the interface.

#ifdef __cplusplus
extern "C" {
#endif

struct SonarVideoEncoderApi {
    int version;
    // Opens `path` (UTF-8, which FFmpeg's file output takes on every system,
    // so a folder outside Windows' ANSI code page works) for colour frames of
    // width x height.
    // Returns a handle, or null when the file cannot be opened for writing.
    void* (*open)(const char* path, int fourcc, double fps, int width, int height);
    // One frame: width x height pixels, 3 bytes each (blue, green, red), rows packed.
    void (*write)(void* encoder, const unsigned char* bgr);
    // Finishes the file and frees the handle.
    void (*close)(void* encoder);
};

#ifdef __cplusplus
}
#endif

#define SONAR_VIDEO_ENCODER_API_VERSION 1
// The one exported symbol: a function returning the interface.
#define SONAR_VIDEO_ENCODER_ENTRY "sonarVideoEncoderApi"
