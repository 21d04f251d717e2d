// The loadable MP4 encoder: OpenCV's VideoWriter behind the C interface of
// VideoEncoderApi.h. Nothing may throw across that interface.
#include "VideoEncoderApi.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#if defined(_WIN32)
#define SONAR_MODULE_EXPORT __declspec(dllexport)
#else
#define SONAR_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Encoder {
    cv::VideoWriter writer;
    int width = 0;
    int height = 0;
};

// The path is UTF-8. FFmpeg's output takes that everywhere; Windows' other
// back ends (Media Foundation) read it byte by byte, so they get only ASCII.
bool fallbackTakesPath(const char* path)
{
#if defined(_WIN32)
    for (const char* p = path; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
#else
    (void)path;
#endif
    return true;
}

void* openEncoder(const char* path, int fourcc, double fps, int width, int height)
{
    auto* e = new (std::nothrow) Encoder;
    if (!e)
        return nullptr;
    e->width = width;
    e->height = height;
    try {
        // FFmpeg first: the other back ends OpenCV would probe (GStreamer and
        // the like) cost time at every open and write no better mp4v files.
        e->writer.open(path, cv::CAP_FFMPEG, fourcc, fps, cv::Size(width, height), true);
        if (!e->writer.isOpened() && fallbackTakesPath(path))
            e->writer.open(path, fourcc, fps, cv::Size(width, height), true);
    } catch (...) {
    }
    if (!e->writer.isOpened()) {
        delete e;
        return nullptr;
    }
    return e;
}

void writeFrame(void* handle, const unsigned char* bgr)
{
    auto* e = static_cast<Encoder*>(handle);
    if (!e || !bgr)
        return;
    try {
        const cv::Mat frame(e->height, e->width, CV_8UC3, const_cast<unsigned char*>(bgr));
        e->writer.write(frame);
    } catch (...) {
    }
}

void closeEncoder(void* handle)
{
    auto* e = static_cast<Encoder*>(handle);
    if (!e)
        return;
    try {
        e->writer.release();
    } catch (...) {
    }
    delete e;
}

const SonarVideoEncoderApi kApi = {SONAR_VIDEO_ENCODER_API_VERSION, openEncoder, writeFrame, closeEncoder};

} // namespace

extern "C" SONAR_MODULE_EXPORT const SonarVideoEncoderApi* sonarVideoEncoderApi()
{
    return &kApi;
}
