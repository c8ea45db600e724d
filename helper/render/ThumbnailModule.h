#pragma once

#include <QByteArray>

// The one entry point of the thumbnail module (libBrimwellHelperThumbnails.so):
// paints the thumbnail of the model file at `pathUtf8`, of stored type
// `fileType`, `size` pixels across, into `png`. Returns 1 when there is one.
// Safe to call from several threads at once.
extern "C" int brimwellPaintThumbnailPng(const char* pathUtf8, const char* fileType, int size, QByteArray* png);
using BrimwellPaintThumbnailPng = int (*)(const char* pathUtf8, const char* fileType, int size, QByteArray* png);
