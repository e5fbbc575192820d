// SPDX-License-Identifier: Apache-2.0
// Host stand-in of the platform utility library, for workstation builds, tests and tools.
//
// It provides utilLOGD, utilLOGE and utilPropertyGet as the device's platform library does:
//   - log lines go to stderr as "<level>/<tag>: <message>" (D or E; a message that ends in a
//     newline gets no second one) and, when a sink is installed, to the sink as formatted;
//   - properties come from an in-process table that tests and tools set, seeded when the
//     library loads from the file named by FSC_PROPERTIES (see fscHostLoadProperties).
// Nothing here allocates per log line or per property read.
#ifndef FSC_HOST_HOST_PLATFORM_H
#define FSC_HOST_HOST_PLATFORM_H

#define FSC_HOST_API __attribute__((visibility("default")))

extern "C" {

// Receives every log line: level 'D' or 'E', the module id, the tag and the formatted message.
typedef void (*FscHostLogSink)(void* context, char level, int module, const char* tag,
                               const char* message);

// Installs a sink (null removes it). One sink at a time.
FSC_HOST_API void fscHostSetLogSink(FscHostLogSink sink, void* context);

// Asked before a line is formatted, with the level, the module id, the tag and the format
// string the library passed: nonzero when the sink wants the line.
typedef int (*FscHostLogFilter)(void* context, char level, int module, const char* tag,
                                const char* format);

// Installs a sink that receives only the lines `filter` accepts (a null filter: every line);
// both get `context`. A line that the filter refuses while the stderr copy is off is not
// formatted, which saves a library with its debug lines on most of their cost when the caller
// reads only a few of them. fscHostSetLogSink(sink, context) is this with a null filter.
FSC_HOST_API void fscHostSetFilteredLogSink(FscHostLogSink sink, FscHostLogFilter filter,
                                            void* context);

// Turns the stderr copy of log lines on or off and returns the previous setting, so that a
// caller can restore it. On by default; FSC_LOG_STDERR=0 turns it off at load.
FSC_HOST_API int fscHostSetStderrLogging(int enabled);

// Sets a property; returns 0 when the key (127 bytes at most) or the value (91 bytes at most) is
// too long, or when the key is new and the table of 64 properties is full.
FSC_HOST_API int fscHostSetProperty(const char* key, const char* value);

// Removes one property, or all of them.
FSC_HOST_API void fscHostClearProperty(const char* key);
FSC_HOST_API void fscHostClearProperties();

// Adds the "key=value" lines of a file to the table; lines may be of any length, blanks around
// key and value are dropped, and a line whose first non-blank character is '#' is a comment.
// Returns the number of properties set, or -1 when the file cannot be read (missing, not
// readable, a directory), which is reported on stderr with the reason. Each line that is not
// set (no "key=", a key or value too long, the table full) is skipped with one warning on
// stderr that names the line and the reason.
FSC_HOST_API int fscHostLoadProperties(const char* path);
}

#endif  // FSC_HOST_HOST_PLATFORM_H
