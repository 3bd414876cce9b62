/*
    Zendro's own declarations of the VST2 plug-in interface, continued (see aeffect.h): the
    extended opcodes, events, time information, pin and speaker descriptions and plug-in
    categories, as JUCE 7.0.5's VST2 wrapper and hosting use them.
*/

#ifndef ZENDRO_VST2_AEFFECTX_H
#define ZENDRO_VST2_AEFFECTX_H

#include "aeffect.h"

// Host to plug-in: the extended opcodes of the dispatcher.
enum
{
    // These continue the core opcodes of aeffect.h, which end at 24. The numbers travel between
    // separately built binaries, so an entry cannot be renumbered, and a gap is no free slot for a
    // private opcode.
    effProcessEvents            = 25,
    effCanBeAutomated           = 26,
    effString2Parameter         = 27,
    effGetProgramNameIndexed    = 29,
    effConnectInput             = 31,
    effConnectOutput            = 32,
    effGetInputProperties       = 33,
    effGetOutputProperties      = 34,
    effGetPlugCategory          = 35,
    effSetSpeakerArrangement    = 42,
    effSetBypass                = 44,
    effGetEffectName            = 45,
    effGetVendorString          = 47,
    effGetProductString         = 48,
    effGetVendorVersion         = 49,
    effVendorSpecific           = 50,
    effCanDo                    = 51,
    effGetTailSize              = 52,
    effIdle                     = 53,
    effKeysRequired             = 57,
    effGetVstVersion            = 58,
    effGetCurrentMidiProgram    = 63,
    effGetSpeakerArrangement    = 69,
    // Goes with kPlugCategShell: the host calls it repeatedly to list the plug-ins inside a shell,
    // until the reply is 0.
    effShellGetNextPlugin       = 70,
    effStartProcess             = 71,
    effStopProcess              = 72,
    effSetTotalSampleToProcess  = 73,
    effSetProcessPrecision      = 77,
    effGetNumMidiInputChannels  = 78,
    effGetNumMidiOutputChannels = 79
};

// Plug-in to host: the extended opcodes of the host callback.
enum AudioMasterOpcodesX
{
    audioMasterWantMidi                    = 6,
    // The reply is a VstTimeInfo pointer carried in the pointer-sized return value. It can be 0
    // when the host has no time to give, so test it before use.
    audioMasterGetTime                     = 7,
    audioMasterProcessEvents               = 8,
    audioMasterSetTime                     = 9,
    audioMasterTempoAt                     = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization    = 12,
    audioMasterIOChanged                   = 13,
    audioMasterNeedIdle                    = 14,
    audioMasterSizeWindow                  = 15,
    audioMasterGetSampleRate               = 16,
    audioMasterGetBlockSize                = 17,
    audioMasterGetInputLatency             = 18,
    audioMasterGetOutputLatency            = 19,
    audioMasterGetPreviousPlug             = 20,
    audioMasterGetNextPlug                 = 21,
    audioMasterWillReplaceOrAccumulate     = 22,
    audioMasterGetCurrentProcessLevel      = 23,
    audioMasterGetAutomationState          = 24,
    audioMasterOfflineStart                = 25,
    audioMasterOfflineRead                 = 26,
    audioMasterOfflineWrite                = 27,
    audioMasterOfflineGetCurrentPass       = 28,
    audioMasterOfflineGetCurrentMetaPass   = 29,
    audioMasterSetOutputSampleRate         = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString             = 32,
    audioMasterGetProductString            = 33,
    audioMasterGetVendorVersion            = 34,
    audioMasterVendorSpecific              = 35,
    audioMasterSetIcon                     = 36,
    audioMasterCanDo                       = 37,
    audioMasterGetLanguage                 = 38,
    audioMasterOpenWindow                  = 39,
    audioMasterCloseWindow                 = 40,
    audioMasterGetDirectory                = 41,
    audioMasterUpdateDisplay               = 42,
    // A begin and an end bracket the audioMasterAutomate calls of one gesture on a parameter, so
    // the host can record them as a single edit. Each begin needs its end.
    audioMasterBeginEdit                   = 43,
    audioMasterEndEdit                     = 44
};

//==============================================================================
// Events (effProcessEvents, audioMasterProcessEvents)

// VstEvent::type
enum
{
    // The type tells which structure a VstEvent pointer really refers to: VstMidiEvent for 1,
    // VstMidiSysexEvent for 6. Check it before casting.
    kVstMidiType  = 1,
    kVstSysExType = 6
};

// The common head of every event; byteSize is the size of the whole event.
struct VstEvent
{
    // VstMidiEvent and VstMidiSysexEvent start with these same four fields in the same order, at
    // offsets 0, 4, 8 and 12. That is what lets a reader look at the head before it knows the
    // kind.
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;                       // offset into the block
    VstInt32 flags;
    // Brings the structure to 32 bytes, as large as VstMidiEvent but smaller than the 48 of
    // VstMidiSysexEvent. Copying a system exclusive event as a VstEvent would cut off its data
    // pointer.
    char data[16];
};

// A list of events. The list is allocated with as many pointers as it holds; two are declared.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    // On 64-bit targets the array starts at byte 16, so a list of 10 events needs 16 + 10 * 8 = 96
    // bytes. It holds pointers: the events live elsewhere and must stay valid while the receiver
    // reads the list.
    VstEvent* events[2];
};

struct VstMidiEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // char is signed on many compilers, so a status byte of 0x90 reads as -112. Convert to
    // unsigned char before comparing or shifting.
    char midiData[4];                           // up to three bytes, the fourth is zero
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    // The length in bytes of the data at sysexDump. That data lies outside the structure, so
    // copying the event copies just the pointer, and keeping the event longer needs a copy of the
    // data as well.
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

//==============================================================================
// Transport and time (audioMasterGetTime)

struct VstTimeInfo
{
    // Eight doubles followed by six 32-bit integers, 64 + 24 = 88 bytes, leave no padding.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Counted in quarter notes: at a steady 120 beats per minute and 48000 Hz, sample 48000 is
    // position 2.0.
    double ppqPos;
    double tempo;
    // In quarter notes like ppqPos. In 4/4, a ppqPos of 5.5 has its bar start at 4.0, so the
    // playhead is 1.5 quarter notes into the bar.
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    // Together with the denominator it gives the bar length in quarter notes, numerator * 4 /
    // denominator: 6/8 gives 3.
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;                    // a VstSmpteFrameRate
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// VstTimeInfo::flags, and the validity bits a plug-in passes as audioMasterGetTime's value
enum
{
    // The bits up to 7 report transport and automation state; those from 8 up tell which fields
    // hold usable values. Asking for position and tempo passes 512 + 1024 = 1536, but the host may
    // fill in less, so test the returned flags before reading a field.
    kVstTransportChanged     = 1 << 0,
    kVstTransportPlaying     = 1 << 1,
    // Says that looping is on. Whether cycleStartPos and cycleEndPos can be read is a separate
    // matter, told by kVstCyclePosValid.
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

enum VstSmpteFrameRate
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    // The values jump from 7 to 10 here, so a table indexed by this enum needs room for the two
    // unused entries.
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

//==============================================================================
// Pins and speakers (effGetInputProperties, effGetOutputProperties, effSetSpeakerArrangement,
// effGetSpeakerArrangement)

struct VstPinProperties
{
    // The array lengths are part of the layout: 64 + 4 + 4 + 8 + 48 = 128 bytes. Changing a length
    // constant in aeffect.h would move the fields behind it.
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;                   // a speaker arrangement type
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// VstPinProperties::flags
enum
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1,
    // Marks arrangementType as meaningful; without this bit a reader should not rely on that
    // field.
    kVstPinUseSpeaker = 1 << 2
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    // A fixed array inside the structure, so a longer name has to be cut to leave room for the
    // terminating zero.
    char name[64];
    VstInt32 type;                              // a speaker type
    char future[28];
};

// An arrangement of numChannels speakers. Eight are declared; for more channels the structure
// is allocated larger and the array runs on past its end.
struct VstSpeakerArrangement
{
    VstInt32 type;                              // a speaker arrangement type
    // Fixes how much memory must be present: 8 + numChannels * 112 bytes once there are more than
    // eight, so 10 channels need 1128. Check it before walking the array.
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

// VstSpeakerProperties::type
enum
{
    // Plain consecutive numbers, not bits: they cannot be combined into a mask without first
    // shifting by them.
    kSpeakerL    = 1,
    kSpeakerR    = 2,
    kSpeakerC    = 3,
    kSpeakerLfe  = 4,
    kSpeakerLs   = 5,
    kSpeakerRs   = 6,
    kSpeakerLc   = 7,
    kSpeakerRc   = 8,
    kSpeakerS    = 9,
    kSpeakerSl   = 10,
    kSpeakerSr   = 11,
    kSpeakerTm   = 12,
    kSpeakerTfl  = 13,
    kSpeakerTfc  = 14,
    kSpeakerTfr  = 15,
    kSpeakerTrl  = 16,
    kSpeakerTrc  = 17,
    kSpeakerTrr  = 18,
    kSpeakerLfe2 = 19
};

// VstSpeakerArrangement::type and VstPinProperties::arrangementType
enum
{
    // Two values are negative, so the type has to be kept in a signed integer. As mono is 0, a
    // zero-filled structure claims to be mono rather than empty; set the type explicitly.
    kSpeakerArrUserDefined     = -2,
    kSpeakerArrEmpty           = -1,
    kSpeakerArrMono            = 0,
    kSpeakerArrStereo          = 1,
    kSpeakerArrStereoSurround  = 2,
    kSpeakerArrStereoCenter    = 3,
    kSpeakerArrStereoSide      = 4,
    kSpeakerArrStereoCLfe      = 5,
    kSpeakerArr30Cine          = 6,
    kSpeakerArr30Music         = 7,
    kSpeakerArr31Cine          = 8,
    kSpeakerArr31Music         = 9,
    kSpeakerArr40Cine          = 10,
    kSpeakerArr40Music         = 11,
    kSpeakerArr41Cine          = 12,
    kSpeakerArr41Music         = 13,
    kSpeakerArr50              = 14,
    kSpeakerArr51              = 15,
    kSpeakerArr60Cine          = 16,
    kSpeakerArr60Music         = 17,
    kSpeakerArr61Cine          = 18,
    kSpeakerArr61Music         = 19,
    kSpeakerArr70Cine          = 20,
    kSpeakerArr70Music         = 21,
    kSpeakerArr71Cine          = 22,
    kSpeakerArr71Music         = 23,
    kSpeakerArr80Cine          = 24,
    kSpeakerArr80Music         = 25,
    kSpeakerArr81Cine          = 26,
    kSpeakerArr81Music         = 27,
    kSpeakerArr102             = 28
};

//==============================================================================
// Plug-in categories (effGetPlugCategory)

enum VstPlugCategory
{
    kPlugCategUnknown        = 0,
    kPlugCategEffect         = 1,
    kPlugCategSynth          = 2,
    kPlugCategAnalysis       = 3,
    kPlugCategMastering      = 4,
    kPlugCategSpacializer    = 5,
    kPlugCategRoomFx         = 6,
    kPlugSurroundFx          = 7,
    kPlugCategRestoration    = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell          = 10,
    kPlugCategGenerator      = 11,
    // One past the last category, for use as a bound; a plug-in does not report it as its own
    // category.
    kPlugCategMaxCount       = 12
};

// effSetProcessPrecision's value
enum
{
    // Tells which function the host will call: 32 goes with processReplacing, 64 with
    // processDoubleReplacing, which a plug-in offers through effFlagsCanDoubleReplacing.
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1
};

//==============================================================================
// The sizes and offsets the ABI fixes, on 64-bit targets (where every host and plug-in built
// today lives); the offsets where the compiler has a built-in for them (GCC, Clang, MinGW).
#if defined (__cplusplus) && ((defined (__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8) || defined (_WIN64))
static_assert (sizeof (AEffect) == 192, "AEffect layout");
static_assert (sizeof (ERect) == 8, "ERect layout");
static_assert (sizeof (VstEvent) == 32, "VstEvent layout");
// Four bytes of count, four of padding, the 8-byte reserved field and two pointers add up to 32.
static_assert (sizeof (VstEvents) == 32, "VstEvents layout");
static_assert (sizeof (VstMidiEvent) == 32, "VstMidiEvent layout");
// Five integers take 20 bytes and four bytes of padding follow, so the three pointer-sized fields
// start at 24 and end at 48.
static_assert (sizeof (VstMidiSysexEvent) == 48, "VstMidiSysexEvent layout");
static_assert (sizeof (VstTimeInfo) == 88, "VstTimeInfo layout");
static_assert (sizeof (VstPinProperties) == 128, "VstPinProperties layout");
static_assert (sizeof (VstSpeakerProperties) == 112, "VstSpeakerProperties layout");
// The two integers plus eight speakers: 8 + 8 * 112 = 904.
static_assert (sizeof (VstSpeakerArrangement) == 904, "VstSpeakerArrangement layout");

 #if defined (__GNUC__) || defined (__clang__)
// Offsets catch what a size cannot, such as two fields of equal size swapped. Here the 4-byte
// magic is followed by 4 bytes of padding, which align the first pointer to 8.
static_assert (__builtin_offsetof (AEffect, dispatcher) == 8, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, numPrograms) == 40, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, flags) == 56, "AEffect layout");
// flags ends at 60, so 4 bytes of padding come before this 8-byte field.
static_assert (__builtin_offsetof (AEffect, resvd1) == 64, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, initialDelay) == 80, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, object) == 96, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, uniqueID) == 112, "AEffect layout");
static_assert (__builtin_offsetof (AEffect, processReplacing) == 120, "AEffect layout");
// The reserved tail starts here, and 136 + 56 gives the full 192. A field added in front of it
// would have to be taken out of its length.
static_assert (__builtin_offsetof (AEffect, future) == 136, "AEffect layout");
static_assert (__builtin_offsetof (VstEvents, events) == 16, "VstEvents layout");
static_assert (__builtin_offsetof (VstMidiEvent, midiData) == 24, "VstMidiEvent layout");
static_assert (__builtin_offsetof (VstMidiSysexEvent, sysexDump) == 32, "VstMidiSysexEvent layout");
static_assert (__builtin_offsetof (VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
// Follows the eight doubles and five integers: 64 + 5 * 4 = 84.
static_assert (__builtin_offsetof (VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert (__builtin_offsetof (VstPinProperties, shortLabel) == 72, "VstPinProperties layout");
static_assert (__builtin_offsetof (VstSpeakerProperties, type) == 80, "VstSpeakerProperties layout");
static_assert (__builtin_offsetof (VstSpeakerArrangement, speakers) == 8, "VstSpeakerArrangement layout");
 #endif
#endif

#endif
