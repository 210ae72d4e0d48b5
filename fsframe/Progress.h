// Progress reporting: a long engine operation (an IProgress_Server) reports
// stage, maximum and value to the client installed for the job and asks it
// whether to stop. Without a client it talks to a global client that does
// nothing and never cancels.
//
// Every job reports in the same order: SetStage (when it has a stage),
// SetMaxValue, Start, then per unit IsCanceled before and SetValue after it,
// and End, also when it stops because IsCanceled answered nonzero.
#pragma once

#include "platform/PlatformTypes.h"

enum ProgressStage : u16
{
    PS_SCAN_DEVICES = 0,
    PS_LOAD_FILES = 2,
    PS_SAVE_FILE = 3,
    PS_BUILD_TREE = 4,
};

class IProgress_Client
{
public:
    virtual ~IProgress_Client() {}
    virtual void SetStage(u16 wStage) { (void)wStage; }
    virtual void SetMaxValue(i64 s64Max) { (void)s64Max; }
    virtual void SetValue(i64 s64Value) { (void)s64Value; }
    virtual void Start() {}
    virtual void End() {}
    virtual int IsCanceled() { return 0; }
};

// The do-nothing client; built on first use, so servers constructed during
// static initialisation find it ready. Inline so that device/ objects, which
// link below fsframe, can report progress too.
inline IProgress_Client* GetNullProgressClient()
{
    static IProgress_Client s_nullClient;
    return &s_nullClient;
}

class IProgress_Server
{
public:
    IProgress_Server() : m_pClient(GetNullProgressClient()) {}
    virtual ~IProgress_Server() {}
    virtual void SetStage(u16 wStage) { m_pClient->SetStage(wStage); }
    virtual void SetMaxValue(i64 s64Max) { m_pClient->SetMaxValue(s64Max); }
    virtual void SetValue(i64 s64Value) { m_pClient->SetValue(s64Value); }
    virtual void Start() { m_pClient->Start(); }
    virtual void End() { m_pClient->End(); }
    virtual int IsCanceled() { return m_pClient->IsCanceled(); }
    // Installs the client for the next jobs; null installs the do-nothing client.
    // The server never owns the client.
    virtual void SetProgressClient(IProgress_Client* pClient)
    {
        m_pClient = pClient ? pClient : GetNullProgressClient();
    }
    IProgress_Client* GetProgressClient() const { return m_pClient; }

private:
    IProgress_Client* m_pClient;
};
