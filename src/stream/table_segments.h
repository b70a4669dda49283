// DHT, DQT, DRI and DNL segments. Each reader is called right after its
// marker and returns with the input at the byte after the segment.
#pragma once

void ReadDht();
void ReadDqt();
void ReadDri();
void ReadDnl();
