#include "filetypes/FileTypeTable.h"

#include <iterator>

namespace
{
constexpr u64 KB = 1024;
constexpr u64 MB = 1024 * KB;
constexpr u64 GB = 1024 * MB;

constexpr tagFileTypeInfo s_types[] = {
    {RT_ODT, "odt", "OpenDocument Text Document", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_ODS, "ods", "OpenDocument Spreadsheet", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_ODP, "odp", "OpenDocument Presentation", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_ODG, "odg", "OpenDocument Drawing", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_ODB, "odb", "OpenDocument Database", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_DOC, "doc", "Microsoft Word Document", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_XLS, "xls", "Microsoft Excel Spreadsheet", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_PPT, "ppt", "Microsoft PowerPoint Presentation", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_DOCX, "docx", "Microsoft Word Open XML Document", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_XLSX, "xlsx", "Microsoft Excel Open XML Spreadsheet", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_PPTX, "pptx", "Microsoft PowerPoint Open XML Presentation", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_ONE, "one", "Microsoft OneNote Section", RTC_DOCUMENT, 1 * KB, 2 * GB, false},
    {RT_PDF, "pdf", "Adobe PDF Document", RTC_DOCUMENT, 64, 4 * GB, true},
    {RT_PUB, "pub", "Microsoft Publisher Document", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_VSD, "vsd", "Microsoft Visio Drawing", RTC_DOCUMENT, 1 * KB, 2 * GB, true},
    {RT_MPP, "mpp", "Microsoft Project Plan", RTC_DOCUMENT, 1 * KB, 2 * GB, true},

    {RT_ZIP, "zip", "ZIP Archive", RTC_ARCHIVE, 22, 4 * GB, true},
    {RT_RAR, "rar", "RAR Archive", RTC_ARCHIVE, 20, 4 * GB, false},
    {RT_CAB, "cab", "Microsoft Cabinet Archive", RTC_ARCHIVE, 44, 2 * GB, true},

    {RT_JPG, "jpg", "JPEG Image", RTC_PICTURE, 128, 128 * MB, true},
    {RT_GIF, "gif", "GIF Image", RTC_PICTURE, 32, 64 * MB, true},
    {RT_PNG, "png", "PNG Image", RTC_PICTURE, 64, 256 * MB, true},
    {RT_BMP, "bmp", "Windows Bitmap Image", RTC_PICTURE, 32, 1 * GB, true},
    {RT_PSD, "psd", "Adobe Photoshop Image", RTC_PICTURE, 64, 2 * GB, true},
    {RT_DWG, "dwg", "AutoCAD Drawing", RTC_PICTURE, 1 * KB, 512 * MB, false},
    {RT_CDR, "cdr", "CorelDRAW Drawing", RTC_PICTURE, 1 * KB, 1 * GB, true},
    {RT_WMF, "wmf", "Windows Metafile", RTC_PICTURE, 18, 256 * MB, true},
    {RT_PSP, "psp", "Paint Shop Pro Image", RTC_PICTURE, 64, 512 * MB, false},
    {RT_PCX, "pcx", "PCX Image", RTC_PICTURE, 130, 256 * MB, false},
    {RT_EMF, "emf", "Enhanced Windows Metafile", RTC_PICTURE, 88, 256 * MB, true},
    {RT_ICO, "ico", "Windows Icon", RTC_PICTURE, 22, 16 * MB, true},
    {RT_CUR, "cur", "Windows Cursor", RTC_PICTURE, 22, 16 * MB, true},
    {RT_TIF, "tif", "TIFF Image", RTC_PICTURE, 64, 2 * GB, true},
    {RT_XCF, "xcf", "GIMP Image", RTC_PICTURE, 64, 2 * GB, false},

    {RT_CRW, "crw", "Canon Raw Image (CRW)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_CR2, "cr2", "Canon Raw Image (CR2)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_NEF, "nef", "Nikon Raw Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_DNG, "dng", "Digital Negative Raw Image", RTC_CAMERA_RAW, 1 * KB, 512 * MB, false},
    {RT_RAF, "raf", "Fujifilm Raw Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_KDC, "kdc", "Kodak Raw Image (KDC)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_DCR, "dcr", "Kodak Raw Image (DCR)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_MRW, "mrw", "Minolta Raw Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_ORF, "orf", "Olympus Raw Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_PTX, "ptx", "Pentax Raw Image (PTX)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_PEF, "pef", "Pentax Raw Image (PEF)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_ARW, "arw", "Sony Raw Image (ARW)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_SRF, "srf", "Sony Raw Image (SRF)", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_X3F, "x3f", "Sigma Raw Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},
    {RT_CAM, "cam", "Casio Camera Image", RTC_CAMERA_RAW, 64, 16 * MB, true},
    {RT_RDC, "rdc", "Ricoh Camera Image", RTC_CAMERA_RAW, 1 * KB, 256 * MB, false},

    {RT_3GP, "3gp", "3GPP Multimedia File", RTC_AUDIO_VIDEO, 64, 16 * GB, true},
    {RT_MP4, "mp4", "MPEG-4 Video", RTC_AUDIO_VIDEO, 64, 16 * GB, true},
    {RT_M4A, "m4a", "MPEG-4 Audio", RTC_AUDIO_VIDEO, 64, 4 * GB, true},
    {RT_MP3, "mp3", "MP3 Audio", RTC_AUDIO_VIDEO, 128, 1 * GB, false},
    {RT_AVI, "avi", "AVI Video", RTC_AUDIO_VIDEO, 64, 16 * GB, true},
    {RT_WAV, "wav", "WAVE Audio", RTC_AUDIO_VIDEO, 44, 4 * GB, true},
    {RT_MPG, "mpg", "MPEG Video", RTC_AUDIO_VIDEO, 64, 16 * GB, false},
    {RT_ASF, "asf", "Advanced Systems Format Media", RTC_AUDIO_VIDEO, 128, 16 * GB, true},
    {RT_WMV, "wmv", "Windows Media Video", RTC_AUDIO_VIDEO, 128, 16 * GB, true},
    {RT_WMA, "wma", "Windows Media Audio", RTC_AUDIO_VIDEO, 128, 4 * GB, true},
    {RT_RM, "rm", "RealMedia File", RTC_AUDIO_VIDEO, 64, 4 * GB, false},
    {RT_RMVB, "rmvb", "RealMedia Variable Bitrate File", RTC_AUDIO_VIDEO, 64, 8 * GB, false},
    {RT_M4B, "m4b", "MPEG-4 Audio Book", RTC_AUDIO_VIDEO, 64, 4 * GB, true},
    {RT_RAM, "ram", "RealAudio File", RTC_AUDIO_VIDEO, 32, 1 * GB, false},
    {RT_AIF, "aif", "AIFF Audio", RTC_AUDIO_VIDEO, 54, 4 * GB, true},
    {RT_MOV, "mov", "QuickTime Movie", RTC_AUDIO_VIDEO, 64, 16 * GB, true},
    {RT_MID, "mid", "MIDI Music", RTC_AUDIO_VIDEO, 22, 16 * MB, true},
    {RT_SWF, "swf", "Shockwave Flash File", RTC_AUDIO_VIDEO, 21, 512 * MB, true},

    {RT_PST, "pst", "Outlook Personal Folders", RTC_MAIL_DATABASE, 512, 64 * GB, true},
    {RT_DBX, "dbx", "Outlook Express Mail Folder", RTC_MAIL_DATABASE, 1 * KB, 4 * GB, false},
    {RT_MDB, "mdb", "Microsoft Access Database", RTC_MAIL_DATABASE, 4 * KB, 4 * GB, false},
    {RT_MDF, "mdf", "SQL Server Database", RTC_MAIL_DATABASE, 64 * KB, 64 * GB, false},

    {RT_7Z, "7z", "7-Zip Archive", RTC_OTHER, 32, 64 * GB, true},
    {RT_GZ, "gz", "Gzip Archive", RTC_OTHER, 18, 16 * GB, false},
    {RT_BZ2, "bz2", "Bzip2 Archive", RTC_OTHER, 14, 16 * GB, false},
    {RT_XZ, "xz", "XZ Archive", RTC_OTHER, 32, 16 * GB, false},
    {RT_FLAC, "flac", "FLAC Audio", RTC_OTHER, 42, 4 * GB, false},
    {RT_OGG, "ogg", "Ogg Media", RTC_OTHER, 58, 4 * GB, true},
    {RT_MKV, "mkv", "Matroska Video", RTC_OTHER, 64, 64 * GB, true},
    {RT_WEBM, "webm", "WebM Video", RTC_OTHER, 64, 64 * GB, true},
    {RT_FLV, "flv", "Flash Video", RTC_OTHER, 13, 16 * GB, false},
    {RT_WEBP, "webp", "WebP Image", RTC_OTHER, 26, 256 * MB, true},
    {RT_RTF, "rtf", "Rich Text Document", RTC_OTHER, 8, 512 * MB, true},
    {RT_SQLITE, "sqlite", "SQLite Database", RTC_OTHER, 512, 64 * GB, true},
    {RT_EXE, "exe", "Windows Executable", RTC_OTHER, 256, 2 * GB, true},
};
static_assert(std::size(s_types) == RT_COUNT, "one entry per type");

constexpr bool InOrder()
{
    for (int i = 0; i < RT_COUNT; ++i)
        if (s_types[i].nType != i)
            return false;
    return true;
}
static_assert(InOrder(), "entries in code order");
}  // namespace

const tagFileTypeInfo& FileTypeInfo(int nType)
{
    return s_types[nType];
}
