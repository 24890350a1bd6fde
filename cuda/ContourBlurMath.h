// Per-pixel math of the contour blur: Gaussian weights from a table and linear-light luminance.
#pragma once

#include <math.h>

#include "cuda/DeviceCompat.h"
#include "cuda/HostDevice.h"

// exp(-(6 i / 255)^2) for i = 0..255, to 8 decimal places: a Gaussian sampled out
// to six standard units, so one table serves every softness. Entries past 185
// round to zero.
constexpr int kGaussianLutSize = 256;
constexpr float kGaussianLutScale = 42.5f;   // table entries per unit of distance / sigma
constexpr float kGaussianLutRange = 6.0f;    // distance / sigma where the table ends

static __constant__ const float GAUSSIAN_LUT[kGaussianLutSize] = {
    1.0f, 0.99944652f, 0.99778792f, 0.99502969f, 0.99118099f, 0.98625451f, 0.98026651f, 0.97323663f,
    0.96518786f, 0.95614635f, 0.94614133f, 0.93520491f, 0.92337192f, 0.91067972f, 0.89716803f, 0.88287869f,
    0.86785546f, 0.85214379f, 0.83579061f, 0.81884408f, 0.80135335f, 0.78336836f, 0.76493954f, 0.74611766f,
    0.72695352f, 0.7074978f, 0.68780077f, 0.66791216f, 0.64788087f, 0.62775486f, 0.60758093f, 0.58740455f,
    0.56726971f, 0.54721879f, 0.52729242f, 0.50752937f, 0.48796644f, 0.46863837f, 0.4495778f, 0.43081517f,
    0.41237871f, 0.3942944f, 0.37658594f, 0.35927477f, 0.34238005f, 0.32591872f, 0.30990549f, 0.29435293f,
    0.27927148f, 0.26466951f, 0.25055344f, 0.23692776f, 0.22379514f, 0.2111565f, 0.19901114f, 0.1873568f,
    0.17618974f, 0.16550493f, 0.15529602f, 0.14555559f, 0.13627511f, 0.12744515f, 0.11905543f, 0.11109493f,
    0.10355197f, 0.09641434f, 0.08966935f, 0.08330393f, 0.07730474f, 0.0716582f, 0.06635058f, 0.0613681f,
    0.05669696f, 0.05232341f, 0.04823379f, 0.04441461f, 0.04085257f, 0.03753463f, 0.03444799f, 0.0315802f,
    0.02891911f, 0.02645295f, 0.02417032f, 0.02206022f, 0.02011205f, 0.01831564f, 0.01666122f, 0.01513947f,
    0.01374149f, 0.01245879f, 0.01128333f, 0.01020746f, 0.00922395f, 0.00832599f, 0.00750712f, 0.0067613f,
    0.00608284f, 0.0054664f, 0.004907f, 0.00439996f, 0.00394096f, 0.00352593f, 0.00315111f, 0.00281303f,
    0.00250843f, 0.00223435f, 0.00198801f, 0.00176687f, 0.00156859f, 0.00139102f, 0.00123219f, 0.00109029f,
    0.00096366f, 0.00085079f, 0.00075032f, 0.00066097f, 0.00058162f, 0.00051123f, 0.00044886f, 0.00039367f,
    0.00034488f, 0.0003018f, 0.00026381f, 0.00023035f, 0.00020091f, 0.00017504f, 0.00015233f, 0.00013242f,
    0.00011498f, 0.00009973f, 0.00008641f, 0.00007478f, 0.00006465f, 0.00005583f, 0.00004816f, 0.00004149f,
    0.00003571f, 0.0000307f, 0.00002637f, 0.00002262f, 0.00001938f, 0.00001659f, 0.00001418f, 0.00001211f,
    0.00001033f, 0.00000881f, 0.0000075f, 0.00000637f, 0.00000541f, 0.00000459f, 0.00000389f, 0.00000329f,
    0.00000279f, 0.00000235f, 0.00000198f, 0.00000167f, 0.00000141f, 0.00000118f, 0.00000099f, 0.00000083f,
    0.0000007f, 0.00000059f, 0.00000049f, 0.00000041f, 0.00000034f, 0.00000028f, 0.00000024f, 0.0000002f,
    0.00000016f, 0.00000014f, 0.00000011f, 0.00000009f, 0.00000008f, 0.00000006f, 0.00000005f, 0.00000004f,
    0.00000004f, 0.00000003f, 0.00000002f, 0.00000002f, 0.00000002f, 0.00000001f, 0.00000001f, 0.00000001f,
    0.00000001f, 0.00000001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
};

// Where the blur finds its controls in AnimatedParameters: positions within each
// kind, in the order the effect definition declares its parameters.
constexpr int kContourSoftnessSlot = 13;  // float: contour_softness, pixels (not render-scaled)
constexpr int kContourEnableSlot = 2;     // bool: contour_enable

// Softness below this blurs nothing: the first tap's weight is already zero.
constexpr float kMinBlurSoftness = 0.5f;
// Taps lighter than this end the loop: past about 1.01 x softness nothing visible is added.
constexpr float kMinTapWeight = 0.0001f;
// The normalisation needs at least this much weight (the centre tap alone has 1).
constexpr float kMinWeightSum = 0.001f;

// The declared maximum of contour_softness, in pixels.
constexpr float kMaxContourSoftness = 200.0f;

// Softness in pixels as the kernel uses it. A non-finite value (an expression
// gone wrong) blurs nothing rather than leaving the output unwritten. Values past
// the declared maximum, which expressions and some hosts pass, blur as the maximum
// does: the taps grow with the softness, so an unbounded value would hold the host.
HD float contourSoftness(float softness) {
    if (!(fabsf(softness) <= 3.402823466e+38f)) return 0.0f;
    return fminf(softness, kMaxContourSoftness);
}

// Standard deviation of the blur in pixels: a third of the softness, never zero.
HD float contourSigma(float softness) { return fmaxf(softness / 3.0f, 0.001f); }

// Upper bound on the taps each side; the weight cut-off normally ends the loop long before.
HD int contourRadius(float softness) {
    const float r = ceilf(2.0f * softness);
    // Keeps the conversion defined for absurd softness values.
    return r < 1.0e9f ? static_cast<int>(r) : 1000000000;
}

// Weight of a tap d pixels from the centre, interpolated linearly in the table:
// approximately exp(-(d / sigma)^2), and exactly 1 at d = 0.
__device__ inline float gaussianWeight(int d, float sigma) {
    const float t = static_cast<float>(d) / sigma;
    if (t >= kGaussianLutRange) return 0.0f;
    const float x = t * kGaussianLutScale;
    const int i = static_cast<int>(x);
    if (i < 0 || i > kGaussianLutSize - 2) return 0.0f;
    return GAUSSIAN_LUT[i] + (x - static_cast<float>(i)) * (GAUSSIAN_LUT[i + 1] - GAUSSIAN_LUT[i]);
}

// Display value to linear light: clamped to [0, 1] first (NaN becomes 0), gamma 2.2.
HD float linearFromDisplay(float v) { return powf(fminf(fmaxf(v, 0.0f), 1.0f), 2.2f); }

// Rec. 709 luminance of a colour in linear light.
HD float contourLuminance(float r, float g, float b) {
    return 0.2126f * linearFromDisplay(r) + 0.7152f * linearFromDisplay(g) + 0.0722f * linearFromDisplay(b);
}
