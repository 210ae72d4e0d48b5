// The factory entry of the NTFS reader.
#pragma once

class IFileSystem;

// A new KNtfsFileSystem, or null when memory runs out.
IFileSystem* CreateNtfsFileSystem();
