#include "platform/os/jpeg_orientation.h"

#include <turbojpeg.h>

#include <memory>

namespace {

// The transform of each EXIF orientation, 2 to 8.
int TransformOf(int orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

bool SwapsSides(int orientation) { return orientation >= 5; }

struct HandleRelease {
  void operator()(void* handle) const { tjDestroy(handle); }
};

struct BufferRelease {
  void operator()(unsigned char* bytes) const { tjFree(bytes); }
};

struct PictureSize {
  int width = 0;
  int height = 0;
};

bool ReadSize(tjhandle handle, const unsigned char* jpeg, unsigned long size, PictureSize& picture) {
  int subsampling = 0;
  int colourspace = 0;
  return tjDecompressHeader3(handle, jpeg, size, &picture.width, &picture.height, &subsampling,
                             &colourspace) == 0;
}

}  // namespace

Reorientation ApplyOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  Reorientation result;
  std::unique_ptr<void, HandleRelease> handle(tjInitTransform());
  if (!handle) {
    result.reason = tjGetErrorStr2(nullptr);
    return result;
  }
  PictureSize before;
  if (!ReadSize(handle.get(), jpeg.data(), jpeg.size(), before)) {
    result.reason = tjGetErrorStr2(handle.get());
    return result;
  }
  tjtransform transform{};
  transform.op = TransformOf(orientation);
  transform.options = TJXOPT_TRIM;
  unsigned char* output = nullptr;
  unsigned long output_size = 0;
  const int status = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &output, &output_size,
                                 &transform, TJFLAG_LIMITSCANS);
  std::unique_ptr<unsigned char, BufferRelease> owned(output);
  // A warning (damage libjpeg passed over) still leaves a whole stream.
  const bool warned = status != 0 && tjGetErrorCode(handle.get()) == TJERR_WARNING;
  PictureSize after;
  if ((status != 0 && !warned) || output == nullptr || output_size == 0 ||
      !ReadSize(handle.get(), output, output_size, after)) {
    result.reason = tjGetErrorStr2(handle.get());
    if (result.reason.empty()) result.reason = "the transform gave no stream";
    return result;
  }
  result.done = true;
  result.bytes.assign(output, output + output_size);
  const bool swapped = SwapsSides(orientation);
  result.trimmed_columns = (swapped ? before.height : before.width) - after.width;
  result.trimmed_rows = (swapped ? before.width : before.height) - after.height;
  return result;
}
