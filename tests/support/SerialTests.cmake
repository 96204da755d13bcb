# Read by ctest after the test programs' own lists. The tests that open hundreds or thousands
# of connections run alone: their connection threads run at a lower priority than any other
# process, so a busy test beside them can hold them off past their waits.
set_tests_properties(
  HostilePeerTest.HundredsOfSilentClientsAllGetWindowsAndEveryWindowDetachesWhenTheyClose
  HostilePeerTest.ThousandsOfConnectAndCloseCyclesLeaveNoWindowThreadOrDescriptorBehind
  HostilePeerTest.StopWithHundredsOfLiveConnectionsSomeFloodingReturnsAndEndsEveryOne
  HostilePeerProgramTest.CloseWithHundredsOfLiveConnectionsSomeFloodingEndsTheProgram
  PROPERTIES RUN_SERIAL TRUE)
