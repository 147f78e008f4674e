#include "platform/files/macErrors.h"

#include <cerrno>

OSStatus macErrorFromErrno(int err, MacErrContext context) {
  switch (err) {
    case 0:
      return noErr;
    case ENOENT:
      return fnfErr;
    case ENOTDIR:
      return dirNFErr;
    case EEXIST:
      return dupFNErr;
    case EACCES:
    case EPERM:
      return context == MacErrContext::write ? wrPermErr : permErr;
    case EROFS:
      return wPrErr;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file may not grow any further: to the user it is a full disk
      return dskFulErr;
    case ENAMETOOLONG:
    case EILSEQ:
      return bdNamErr;
    case EISDIR:
      return notAFileErr;
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return fBsyErr;
    case EMFILE:
    case ENFILE:
      return tmfoErr;
    case EBADF:
      return rfNumErr;
    case ENOMEM:
      return memFullErr;
    case EINVAL:
      return paramErr;
    case ELOOP:
      return dirNFErr;
    case ENXIO:
    case ENODEV:
      return nsvErr;
    default:
      return ioErr;
  }
}
