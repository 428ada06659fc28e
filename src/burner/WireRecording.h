#pragma once

#include "Cable.h"
#include "RecordingPinPort.h"
#include "VcdFile.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSerialLink;

// A recording of the lines of the link's cable (SCK, MOSI, MISO, RESET and
// its power and enable lines) while it plays, as a Value Change Dump in
// nanoseconds of the link's clock from the moment the recording starts: the
// times at which the port changed a line or sampled it.
class CWireRecording : public CLineRecorder
{
public:
    CWireRecording() = default;
    ~CWireRecording() override;
    CWireRecording(const CWireRecording&) = delete;
    CWireRecording& operator=(const CWireRecording&) = delete;

    // Puts the recorder between the link and its port; nOriginNs on the
    // link's clock is time 0 of the file (< 0: the first change recorded). False with a message for the user.
    bool Start(CSerialLink& link, const std::string& strPath, long long nOriginNs, std::string& strError);
    // Gives the link its port back and puts the file in place; false with the message.
    bool Finish(std::string& strError);
    bool Recording() const { return m_pPort != nullptr; }

    // The names the lines of a cable go by in the file, in order, with their lines.
    static std::vector<std::pair<std::string, PinMask>> Signals(const CCable& cable);

    void OnLines(long long nTimeNs, PinMask lines, PinMask levels) override;

private:
    void Stop();

    CSerialLink* m_pLink = nullptr;
    std::unique_ptr<CRecordingPinPort> m_pPort;
    std::vector<PinMask> m_lines;  // the line of each signal of the file
    CVcdFile m_file;
    long long m_nOriginNs = 0;
};
