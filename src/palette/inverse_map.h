// The InverseColorMap: the nearest AnalogPalette entry of every 4-bit colour.
#pragma once

void BuildInverseColorMap();
