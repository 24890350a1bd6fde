// Writes the demo frame shipped with the project: a colour gradient with a few
// shapes and a soft grey ramp, so the halftone's screens, dot sizes and edges
// all have something to show. Run once by hand; the EXR it writes is committed.
//
//   quorvel_make_demo_image <out.exr> [width height]
#define TINYEXR_IMPLEMENTATION
#include <tinyexr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Rgb { float r, g, b; };

Rgb gradient(float u, float v) {
    // Hue sweep left to right, darker towards the bottom.
    float h = u * 6.0f;
    float r = std::fabs(h - 3.0f) - 1.0f;
    float g = 2.0f - std::fabs(h - 2.0f);
    float b = 2.0f - std::fabs(h - 4.0f);
    auto sat = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    float shade = 0.25f + 0.75f * v;
    return {sat(r) * shade, sat(g) * shade, sat(b) * shade};
}

float smoothEdge(float distance, float width) {
    float t = 0.5f - distance / width;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

}  // namespace

namespace {

void printUsage(std::FILE* to, const char* program) {
    std::fprintf(to, "usage: %s <out.exr> [width height]\n"
                     "Writes the demo frame as a 32-bit float RGBA EXR file (480x270 unless a size is given).\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    // A name that starts with '-' is an option, never a file to write.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout, argv[0]);
            return 0;
        }
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n", argv[0], argv[i]);
            printUsage(stderr, argv[0]);
            return 2;
        }
    }
    if (argc != 2 && argc != 4) {
        printUsage(stderr, argv[0]);
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 480;
    const int height = argc == 4 ? std::atoi(argv[3]) : 270;
    if (width < 8 || height < 8 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "size out of range\n");
        return 2;
    }

    std::vector<float> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float u = (x + 0.5f) / width;
            float v = 1.0f - (y + 0.5f) / height;  // EXR rows run top to bottom
            Rgb c = gradient(u, v);

            // A white disc with a soft rim.
            float dx = (u - 0.30f) * width, dy = (v - 0.55f) * height;
            float disc = smoothEdge(std::sqrt(dx * dx + dy * dy) - 0.22f * height, 3.0f);
            // A dark square.
            float sq = (std::fabs(u - 0.70f) * width < 0.16f * height &&
                        std::fabs(v - 0.55f) * height < 0.16f * height) ? 1.0f : 0.0f;
            // A grey ramp along the bottom.
            float ramp = v < 0.15f ? 1.0f : 0.0f;

            float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = c.r + (1.0f - c.r) * disc;
            p[1] = c.g + (1.0f - c.g) * disc;
            p[2] = c.b + (1.0f - c.b) * disc;
            p[0] += (0.08f - p[0]) * sq;
            p[1] += (0.08f - p[1]) * sq;
            p[2] += (0.10f - p[2]) * sq;
            if (ramp > 0.0f) p[0] = p[1] = p[2] = u;
            p[3] = 1.0f;
        }
    }

    const char* err = nullptr;
    if (SaveEXR(rgba.data(), width, height, 4, /*save_as_fp16=*/0, argv[1], &err) != TINYEXR_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], err ? err : "unknown error");
        FreeEXRErrorMessage(err);
        return 1;
    }
    return 0;
}
