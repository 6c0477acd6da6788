// Buffered binary files of the utility library.
//
// A VELFILE is opened for reading and writing at once and keeps one buffer window; seeks
// inside or outside the window are cheap and 64-bit. Every write error (short write, full
// disk, failed flush) is recorded in the file and stays there: VELFileError reports the
// first one and VELFileClose returns nonzero when any occurred. Reads past the end give
// zeros / -1 and set the end flag, never an error.
//
// Bit output (VELFilePutBits): bits are packed LSB-first. The low bit of `value` goes into
// the lowest free bit of the current byte, then upwards; a byte is stored once its 8 bits
// are filled. VELFileByteAlign stores a partly filled byte with its unused high bits 0.
// Any byte-level put, get or seek aligns first, so a pending partial byte is never lost.
#pragma once

#include <cstddef>
#include <cstdint>

struct VELFILE;

// Creates (or truncates) a file for writing and reading; buffer_size bytes of buffer
// (at least 4096 are used). Null on failure.
VELFILE* VELFileCreate(int buffer_size, const char* name);
// Creates a file that must not exist yet (a temporary name): null when the name is taken,
// so nothing another program made there is written into.
VELFILE* VELFileCreateNew(int buffer_size, const char* name);
// Opens an existing regular file for reading (not a FIFO or a device; writing is refused
// and recorded as an error).
VELFILE* VELFileOpen(int buffer_size, const char* name);
// Flushes and closes. 0 when the file saw no write error and closed cleanly, else -1.
// Null is allowed.
int VELFileClose(VELFILE* f);
// Deletes a file by name. 1 when deleted.
int VELFileErase(const char* name);
// The name the file was opened with (valid until close).
const char* VELFileGetName(const VELFILE* f);

// Size of the file including buffered, not yet stored bytes.
int64_t VELFileSize(VELFILE* f);
int64_t VELFileGetPos(VELFILE* f);
// Moves to an absolute position (beyond the end is allowed for writers: the gap reads as
// zeros). Returns 1, or 0 for a negative position.
int VELFileSetPos(VELFILE* f, int64_t pos);

// Writes; returns 1 when the bytes were taken (an error is recorded otherwise).
int VELFilePut(VELFILE* f, const void* data, size_t bytes);
int VELFilePut8(VELFILE* f, uint32_t v);
int VELFilePut16(VELFILE* f, uint32_t v); // little-endian
int VELFilePut32(VELFILE* f, uint32_t v); // little-endian

// Reads up to `bytes`; returns the number read.
size_t VELFileGet(VELFILE* f, void* data, size_t bytes);
// Next byte, or -1 at the end.
int VELFileGet8(VELFILE* f);
// Little-endian 32-bit value; at the end the missing bytes read as 0 and the end flag is set.
uint32_t VELFileGet32(VELFILE* f);
// Reads one text line (LF or CR LF ends it; the end of line is not stored) into out,
// always terminated; a longer line is cut and the rest skipped. Returns the stored length,
// or -1 when the file was already at its end.
int VELFileGetLine(VELFILE* f, char* out, int size);
// 1 when the position is at or beyond the end of the file.
int VELFileAtEnd(VELFILE* f);

// Appends the low `bits` bits (0..32) of value, LSB-first (see above).
void VELFilePutBits(VELFILE* f, uint32_t value, int bits);
// Stores a pending partial byte, if any.
void VELFileByteAlign(VELFILE* f);

// 0 when no write error happened, else the first error's errno value (EIO when unknown).
int VELFileError(const VELFILE* f);
