# The fuzz targets: fuzz/targets/<Name>.cpp each. The fuzzing build makes fuzz_<Name> of each; the
# test suite compiles them all into its replay test.
set(kelvor_fuzz_targets
  AndroidTVCertificate
  AndroidTVMessages
  AppList
  Base64
  DefaultsFile
  FrameBuffer
  FrameCipher
  HostAddresses
  MessageDecoder
  PairingLink
  SamsungProbeAnswer
  ScreenPackets
  StreamPipe
  TVJson
  TVPointerFrames
  TVSocketFrames
  TVWebSocketJson
  TxtRecord
  WatchMessages)
