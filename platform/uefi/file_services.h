// The file functions of the Shell protocol that the layer's file services
// go through, with the Shell's meanings: the Shell's own when it started
// Tarnel, or those of volume_files.cpp over the firmware's file systems.
#pragma once

#include "platform/uefi/firmware.h"

struct FileServices {
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CREATE_FILE CreateFile;
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_GET_DEVICE_PATH_FROM_MAP GetDevicePathFromMap;
  EFI_SHELL_GET_CUR_DIR GetCurDir;
};

// Chosen once at start-up, before the program runs.
extern FileServices tarnel_files;

// The Shell's functions, once locate_shell found it.
void use_shell_files();
// Those over the volumes open_volumes found (volumes.h).
void use_volume_files();
