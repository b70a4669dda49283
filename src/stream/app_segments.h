// APP0 (JFIF), APP9 (ZEPHA) and COM segments.
#pragma once

void ReadApp0();
void ReadApp9();
void ReadCom();
