// The password fields of a credential message as the page scripts post them:
// each UTF-16 unit XOR-ed with a mask unit, the masks beside them.
#pragma once

#include <QString>

#include <string>

namespace tvtest {

// `"password":[..],"passwordmask":[..]`, to go into a JSON object's text.
inline std::string MaskedPasswordFields(const QString &APassword) {
  std::string data, mask;
  for (qsizetype i = 0; i < APassword.size(); ++i) {
    const unsigned k = (0x9E37u * unsigned(i + 1) + 0x5A5Au) & 0xFFFFu;
    if (i > 0) {
      data += ',';
      mask += ',';
    }
    data += std::to_string(unsigned(APassword[i].unicode()) ^ k);
    mask += std::to_string(k);
  }
  return "\"password\":[" + data + "],\"passwordmask\":[" + mask + "]";
}

} // namespace tvtest
