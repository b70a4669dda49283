// Display set-up and horizontal placement of one picture.
#pragma once

void SetUpDisplay();
