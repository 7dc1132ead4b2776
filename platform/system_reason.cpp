/*
 * Turns an errno value into a fixed message for common file errors, and returns std::strerror's
 * text for any other value.
 */
#include "platform/system_reason.h"

#include <cerrno>
#include <cstring>

namespace tvplatform {

std::string SystemReason(int err) {
  switch (err) {
  case ENOSPC:
    return "Geen ruimte meer op het apparaat";
  case EACCES:
  // EACCES and EPERM share one message.
  case EPERM:
    return "Toegang geweigerd";
  case EROFS:
    return "Alleen-lezen bestandssysteem";
  case ENOENT:
    return "Bestand of map bestaat niet";
  case EDQUOT:
    return "Schijfquotum overschreden";
  case EIO:
    return "Invoer-/uitvoerfout";
  case ENOTDIR:
    return "Is geen map";
  case EISDIR:
    return "Is een map";
  case EEXIST:
    return "Bestand bestaat al";
  case ENAMETOOLONG:
    return "Bestandsnaam is te lang";
  case EFBIG:
    return "Bestand is te groot";
  // EMFILE (this process's limit) and ENFILE (the system's limit) share one message.
  case EMFILE:
  case ENFILE:
    return "Te veel open bestanden";
  case EBUSY:
    return "Apparaat of bron is bezet";
  case ENOMEM:
    return "Onvoldoende geheugen";
  case ELOOP:
    return "Te veel niveaus van symbolische koppelingen";
  default:
    return std::strerror(err);
  }
}

} // namespace tvplatform
