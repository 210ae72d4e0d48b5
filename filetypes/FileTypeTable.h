// The table of every file type the library knows, in factory order: the
// type's code is its index. Extensions are written exactly as the program's
// type lists spell them.
#pragma once

#include "filetypes/RawFileType.h"

enum RawType : int
{
    // Documents
    RT_ODT, RT_ODS, RT_ODP, RT_ODG, RT_ODB, RT_DOC, RT_XLS, RT_PPT, RT_DOCX, RT_XLSX, RT_PPTX, RT_ONE, RT_PDF,
    RT_PUB, RT_VSD, RT_MPP,
    // Archives
    RT_ZIP, RT_RAR, RT_CAB,
    // Pictures
    RT_JPG, RT_GIF, RT_PNG, RT_BMP, RT_PSD, RT_DWG, RT_CDR, RT_WMF, RT_PSP, RT_PCX, RT_EMF, RT_ICO, RT_CUR,
    RT_TIF, RT_XCF,
    // Camera raw formats
    RT_CRW, RT_CR2, RT_NEF, RT_DNG, RT_RAF, RT_KDC, RT_DCR, RT_MRW, RT_ORF, RT_PTX, RT_PEF, RT_ARW, RT_SRF,
    RT_X3F, RT_CAM, RT_RDC,
    // Audio and video
    RT_3GP, RT_MP4, RT_M4A, RT_MP3, RT_AVI, RT_WAV, RT_MPG, RT_ASF, RT_WMV, RT_WMA, RT_RM, RT_RMVB, RT_M4B,
    RT_RAM, RT_AIF, RT_MOV, RT_MID, RT_SWF,
    // Mail and databases
    RT_PST, RT_DBX, RT_MDB, RT_MDF,
    // Other files
    RT_7Z, RT_GZ, RT_BZ2, RT_XZ, RT_FLAC, RT_OGG, RT_MKV, RT_WEBM, RT_FLV, RT_WEBP, RT_RTF, RT_SQLITE, RT_EXE,
    RT_COUNT
};

struct tagFileTypeInfo
{
    RawType nType;
    const char* pszExtension;
    const char* pszDescription;
    RawTypeCategory nCategory;
    u64 u64Smallest;         // bytes
    u64 u64Largest;          // bytes
    bool bReportsSize;       // the contents tell the size (within the block)
};

// Entry nType; nType must lie in [0, RT_COUNT).
const tagFileTypeInfo& FileTypeInfo(int nType);
