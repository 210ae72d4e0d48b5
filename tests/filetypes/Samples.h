// The sample files of tests/fixtures/raw_samples.sh: the type each must be
// found as, and how its size is known.
#pragma once

// Ties each sample file to the one type that must claim it and to the way its size becomes known.
// The detection test walks the table, places each file at sector 1000 of a block, scans it with
// every type at 512 and 2048 bytes per sector, and compares the joined hits with the row's
// extension. The size kind then decides how strict the size check is: with SIZE_UNKNOWN a hit may
// leave the size at 0, but a size it does give must still equal the file's length.
enum SampleSize
{
    SIZE_FROM_HEADER,     // header fields give it: always exact
    SIZE_FROM_STRUCTURE,  // a walk over its structures: exact when the file lies in one block
    SIZE_UNKNOWN,         // the next hit or the type's limits size it
};

// One row of the table. The strings are literals, so a row owns nothing and can be a compile-time
// constant.
struct tagSample
{
    // Name below the samples folder of the fixture. A file that does not exist there is reported
    // as a failure and the loop goes on to the next row.
    const char* pszFile;
    // Compared exactly, case included, with the text GetExtension returns, followed by "@1000 ". A
    // second hit from any type would lengthen that text and fail the row.
    const char* pszExtension;
    // The test only tells SIZE_UNKNOWN from the rest; header and structure sizes get the same
    // exact comparison.
    SampleSize nSize;
};

// Several rows may expect one type, as the two nef and two pdf samples do. The test requires at
// least 30 rows to be checked.
inline constexpr tagSample s_samples[] = {
    {"photo.jpg", "jpg", SIZE_FROM_STRUCTURE},
    {"picture.png", "png", SIZE_FROM_STRUCTURE},
    {"anim.gif", "gif", SIZE_FROM_STRUCTURE},
    {"bitmap.bmp", "bmp", SIZE_FROM_HEADER},
    {"scan.tif", "tif", SIZE_FROM_STRUCTURE},
    {"layers.psd", "psd", SIZE_FROM_STRUCTURE},
    {"paint.pcx", "pcx", SIZE_FROM_STRUCTURE},
    {"icon.ico", "ico", SIZE_FROM_HEADER},
    {"web.webp", "webp", SIZE_FROM_HEADER},
    {"tone.wav", "wav", SIZE_FROM_HEADER},
    {"tone.aif", "aif", SIZE_FROM_HEADER},
    {"tone.flac", "flac", SIZE_UNKNOWN},
    {"song.mp3", "mp3", SIZE_FROM_STRUCTURE},
    {"clip.mp4", "mp4", SIZE_FROM_STRUCTURE},
    {"clip.mov", "mov", SIZE_FROM_STRUCTURE},
    {"clip.3gp", "3gp", SIZE_FROM_STRUCTURE},
    {"sound.m4a", "m4a", SIZE_FROM_STRUCTURE},
    {"clip.mkv", "mkv", SIZE_FROM_HEADER},
    {"clip.webm", "webm", SIZE_FROM_HEADER},
    {"clip.flv", "flv", SIZE_FROM_STRUCTURE},
    {"clip.avi", "avi", SIZE_FROM_HEADER},
    {"clip.mpg", "mpg", SIZE_FROM_STRUCTURE},
    {"clip.wmv", "wmv", SIZE_FROM_HEADER},
    {"sound.wma", "wma", SIZE_FROM_HEADER},
    {"sound.ogg", "ogg", SIZE_FROM_STRUCTURE},
    {"movie.swf", "swf", SIZE_FROM_HEADER},
    {"clip.rm", "rm", SIZE_UNKNOWN},
    {"data.sqlite", "sqlite", SIZE_FROM_HEADER},
    {"archive.7z", "7z", SIZE_FROM_HEADER},
    {"archive.cab", "cab", SIZE_FROM_HEADER},
    {"files.zip", "zip", SIZE_FROM_STRUCTURE},
    {"office.odt", "odt", SIZE_FROM_STRUCTURE},
    {"office.ods", "ods", SIZE_FROM_STRUCTURE},
    {"office.odp", "odp", SIZE_FROM_STRUCTURE},
    {"office.odg", "odg", SIZE_FROM_STRUCTURE},
    {"office.docx", "docx", SIZE_FROM_STRUCTURE},
    {"office.xlsx", "xlsx", SIZE_FROM_STRUCTURE},
    {"office.pptx", "pptx", SIZE_FROM_STRUCTURE},
    {"text.gz", "gz", SIZE_UNKNOWN},
    {"text.bz2", "bz2", SIZE_UNKNOWN},
    {"text.xz", "xz", SIZE_FROM_STRUCTURE},
    {"word.doc", "doc", SIZE_FROM_STRUCTURE},
    {"sheet.xls", "xls", SIZE_FROM_STRUCTURE},
    {"slides.ppt", "ppt", SIZE_FROM_STRUCTURE},
    {"drawing.vsd", "vsd", SIZE_FROM_STRUCTURE},
    {"layout.pub", "pub", SIZE_FROM_STRUCTURE},
    {"plan.mpp", "mpp", SIZE_FROM_STRUCTURE},
    {"camera.nef", "nef", SIZE_FROM_STRUCTURE},
    {"camera.dng", "dng", SIZE_FROM_STRUCTURE},
    {"camera.cr2", "cr2", SIZE_FROM_STRUCTURE},
    {"camera.pef", "pef", SIZE_FROM_STRUCTURE},
    {"camera.arw", "arw", SIZE_FROM_STRUCTURE},
    {"camera_be.nef", "nef", SIZE_FROM_STRUCTURE},
    {"camera.orf", "orf", SIZE_UNKNOWN},
    {"camera.crw", "crw", SIZE_UNKNOWN},
    {"camera.raf", "raf", SIZE_UNKNOWN},
    {"camera.mrw", "mrw", SIZE_UNKNOWN},
    {"camera.x3f", "x3f", SIZE_UNKNOWN},
    {"music.mid", "mid", SIZE_FROM_STRUCTURE},
    {"letter.rtf", "rtf", SIZE_FROM_STRUCTURE},
    {"program.exe", "exe", SIZE_FROM_HEADER},
    {"manual.pdf", "pdf", SIZE_FROM_STRUCTURE},
    {"linear.pdf", "pdf", SIZE_FROM_HEADER},
    {"drawing.emf", "emf", SIZE_FROM_HEADER},
    {"clipart.wmf", "wmf", SIZE_FROM_HEADER},
};
