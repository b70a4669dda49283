// The slot the renderers call their kernels through.
#include "display/render_kernels.h"

namespace {

constinit RenderKernels in_force{ColorLinesReference, ColorHalfLinesVector, GreyLinesReference,
                                 GreyHalfLinesReference, PackGroupsReference};

}  // namespace

const RenderKernels& RenderKernelsInForce() { return in_force; }

void PutRenderKernelsInForce(const RenderKernels& kernels) { in_force = kernels; }
