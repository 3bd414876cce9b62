/*
    Zendro's own declarations of the VST2 plug-in interface, written here for JUCE's VST2 client
    wrapper and its VST2 hosting (the folder above "pluginterfaces" is what the build hands to
    juce_set_vst2_sdk_path). They declare only the names JUCE 7.0.5 uses, with the values and
    the in-memory layouts of the plug-in ABI as it is publicly documented, so that a plug-in
    built with them loads in existing hosts and the test host loads existing plug-ins.

    This file: the base types, the calling convention, the effect structure every plug-in hands
    its host, the core opcodes and the effect flags. aeffectx.h holds the rest.

    JUCE includes both files inside its own namespace (Vst2), so they include no other header
    and use only built-in types. Layouts are the compiler's natural ones on every platform (the
    ABI's 8-byte packing is natural alignment for these fields); the checks at the end of
    aeffectx.h hold them to the ABI's sizes and offsets.
*/

#ifndef ZENDRO_VST2_AEFFECT_H
#define ZENDRO_VST2_AEFFECT_H

// Plug-in and host call each other with the platform's C calling convention: cdecl on
// Windows (the only convention on x64, where the keyword changes nothing), the default elsewhere.
#ifndef VSTCALLBACK
 #if defined (_WIN32)
  #define VSTCALLBACK __cdecl
 #else
  #define VSTCALLBACK
 #endif
#endif

// The interface version a plug-in reports for effGetVstVersion: 2.4.
#define kVstVersion 2400

typedef short VstInt16;
typedef int VstInt32;

// Pointer-sized integer: the dispatchers' value and return type, and the effect's reserved
// fields. long long on 64-bit targets, so it is the same type as juce::pointer_sized_int there
// (and on Windows, where long stays 32 bits).
#if defined (_WIN64) || (defined (__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
typedef long long VstIntPtr;
#else
typedef int VstIntPtr;
#endif

struct AEffect;

typedef VstIntPtr (VSTCALLBACK* audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                     VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr (VSTCALLBACK* AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt);
typedef void (VSTCALLBACK* AEffectProcessProc) (AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs,
                                                      VstInt32 sampleFrames);
typedef void (VSTCALLBACK* AEffectSetParameterProc) (AEffect* effect, VstInt32 index, float parameter);
typedef float (VSTCALLBACK* AEffectGetParameterProc) (AEffect* effect, VstInt32 index);

// What the entry point returns: the plug-in's side of the connection. The host reads the
// counts and flags and calls through the function pointers; magic is 'VstP' (0x56737450).
struct AEffect
{
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;                 // accumulating process, unused since 2.4
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;

    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;

    VstIntPtr resvd1;                           // the host's to use
    VstIntPtr resvd2;                           // the host's to use

    VstInt32 initialDelay;                      // latency in samples
    VstInt32 realQualities;                     // unused
    VstInt32 offQualities;                      // unused
    float ioRatio;                              // unused

    void* object;                               // the plug-in's own object
    void* user;                                 // free for the host
    VstInt32 uniqueID;
    VstInt32 version;

    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;

    char future[56];
};

// Host to plug-in: the core opcodes of the dispatcher.
enum
{
    effOpen            = 0,
    effClose           = 1,
    effSetProgram      = 2,
    effGetProgram      = 3,
    effSetProgramName  = 4,
    effGetProgramName  = 5,
    effGetParamLabel   = 6,
    effGetParamDisplay = 7,
    effGetParamName    = 8,
    effSetSampleRate   = 10,
    effSetBlockSize    = 11,
    effMainsChanged    = 12,
    effEditGetRect     = 13,
    effEditOpen        = 14,
    effEditClose       = 15,
    effEditIdle        = 19,
    effEditTop         = 20,
    effIdentify        = 22,
    effGetChunk        = 23,
    effSetChunk        = 24
};

// Plug-in to host: the core opcodes of the host callback.
enum
{
    audioMasterAutomate     = 0,
    audioMasterVersion      = 1,
    audioMasterCurrentId    = 2,
    audioMasterIdle         = 3,
    audioMasterPinConnected = 4
};

// AEffect::flags
enum
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Buffer sizes for the strings exchanged through the dispatchers.
enum
{
    kVstMaxShortLabelLen = 8,
    kVstMaxLabelLen      = 64,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64
};

// Editor bounds in pixels (effEditGetRect).
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

#endif
