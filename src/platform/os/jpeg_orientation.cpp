/*
 * Turns or mirrors a JPEG held in memory without decoding it to pixels, through TurboJPEG
 * functions looked up at run time. The function table is filled first, then a transform handle is
 * made, the size read, the stream transformed, and the result's size read again to work out what
 * the trimming cost. A failure on that path returns with `done` false and a reason. The table is
 * static and outlives the handle and the buffer, whose releasers call through it.
 */
#include "platform/os/jpeg_orientation.h"

#include <turbojpeg.h>

#include <memory>

#include "platform/present/shared_library.h"

namespace {

// The functions of libturbojpeg the transform calls. The library is loaded
// at the first orientation to apply, not when the process starts: a run
// that turns nothing maps none of it.
struct TurboJpeg {
  // decltype takes only the type of each function, so naming them here needs no linking against
  // libturbojpeg.
  decltype(&tjInitTransform) init_transform = nullptr;
  decltype(&tjTransform) transform = nullptr;
  decltype(&tjDecompressHeader3) read_header = nullptr;
  decltype(&tjGetErrorStr2) error_text = nullptr;
  decltype(&tjGetErrorCode) error_code = nullptr;
  decltype(&tjFree) free = nullptr;
  decltype(&tjDestroy) destroy = nullptr;
};

// The library's functions, loaded once for the process; nullptr and the
// reason when it cannot be loaded.
const TurboJpeg* LoadTurboJpeg(std::string& why_not) {
  static SharedLibrary library;
  static TurboJpeg functions;
  static bool bound = false;
  // Only success is remembered: after a failure the next call tries again.
  if (bound) return &functions;
  if (!library.Load({"libturbojpeg.so.0", "libturbojpeg.so"}, &why_not)) {
    why_not = "libturbojpeg cannot be loaded (" + why_not + ")";
    return nullptr;
  }
  bound = library.Bind(functions.init_transform, "tjInitTransform") &&
          library.Bind(functions.transform, "tjTransform") &&
          library.Bind(functions.read_header, "tjDecompressHeader3") &&
          library.Bind(functions.error_text, "tjGetErrorStr2") &&
          library.Bind(functions.error_code, "tjGetErrorCode") &&
          library.Bind(functions.free, "tjFree") && library.Bind(functions.destroy, "tjDestroy");
  if (!bound) {
    why_not = "libturbojpeg has no " + library.missing();
    return nullptr;
  }
  return &functions;
}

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

// 5 to 8 exchange width and height; 2 to 4 keep them.
bool SwapsSides(int orientation) { return orientation >= 5; }

struct HandleRelease {
  const TurboJpeg* tj;
  void operator()(void* handle) const { tj->destroy(handle); }
};

// tjTransform allocates the output itself, so it has to go back through tjFree, not delete.
struct BufferRelease {
  const TurboJpeg* tj;
  void operator()(unsigned char* bytes) const { tj->free(bytes); }
};

struct PictureSize {
  int width = 0;
  int height = 0;
};

bool ReadSize(const TurboJpeg& tj, tjhandle handle, const unsigned char* jpeg, unsigned long size,
              PictureSize& picture) {
  int subsampling = 0;
  int colourspace = 0;
  return tj.read_header(handle, jpeg, size, &picture.width, &picture.height, &subsampling,
                        &colourspace) == 0;
}

}  // namespace

Reorientation ApplyOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  Reorientation result;
  const TurboJpeg* tj = LoadTurboJpeg(result.reason);
  if (tj == nullptr) return result;
  std::unique_ptr<void, HandleRelease> handle(tj->init_transform(), HandleRelease{tj});
  if (!handle) {
    // No handle exists to ask, so nullptr fetches the library's own last error.
    result.reason = tj->error_text(nullptr);
    return result;
  }
  PictureSize before;
  if (!ReadSize(*tj, handle.get(), jpeg.data(), jpeg.size(), before)) {
    result.reason = tj->error_text(handle.get());
    return result;
  }
  tjtransform transform{};
  transform.op = TransformOf(orientation);
  transform.options = TJXOPT_TRIM;
  // Null with size 0 lets tjTransform allocate a buffer of the size it needs.
  unsigned char* output = nullptr;
  unsigned long output_size = 0;
  const int status = tj->transform(handle.get(), jpeg.data(), jpeg.size(), 1, &output, &output_size,
                                   &transform, TJFLAG_LIMITSCANS);
  // Owned before the status is looked at, so the failure return below frees it too.
  std::unique_ptr<unsigned char, BufferRelease> owned(output, BufferRelease{tj});
  // A warning (damage libjpeg passed over) still leaves a whole stream.
  const bool warned = status != 0 && tj->error_code(handle.get()) == TJERR_WARNING;
  PictureSize after;
  if ((status != 0 && !warned) || output == nullptr || output_size == 0 ||
      !ReadSize(*tj, handle.get(), output, output_size, after)) {
    result.reason = tj->error_text(handle.get());
    if (result.reason.empty()) result.reason = "the transform gave no stream";
    return result;
  }
  result.done = true;
  result.bytes.assign(output, output + output_size);
  const bool swapped = SwapsSides(orientation);
  // `after` is already in the shown position, so for a swapped picture its width is compared with
  // the old height. Orientation 6 on 1000 x 750 with 16 x 16 units gives 736 x 1000: 750 - 736 =
  // 14 columns lost, 1000 - 1000 = 0 rows.
  result.trimmed_columns = (swapped ? before.height : before.width) - after.width;
  result.trimmed_rows = (swapped ? before.width : before.height) - after.height;
  return result;
}
