// Display set-up and horizontal placement of one picture.
#pragma once

// Screen size, InverseColorMap (colour modes), screen initialisation with the
// clear decision of -c, the 16 palette entries, and the horizontal placement:
// display_left, and left_offset normalised (in displayed pixels).
void SetUpDisplay();
