// Objects that save themselves into, and load themselves from, a result stream.
#pragma once

class IStorageManager;

class IDataStorage
{
public:
    virtual ~IDataStorage() {}
    // 1 on success, 0 on failure.
    virtual int LoadState(IStorageManager* pStorage) = 0;
    virtual int SaveState(IStorageManager* pStorage) = 0;
};
