// Expected sections, written out byte for byte.
#pragma once

#include <string>

namespace bulk_users::testing {

/// The usage text for a program invoked as "bulk_users".
inline const char* const USAGE =
    "\n------------------------version torvix_p62 2014.04.08----------------------------\n"
    "Usage 1:bulk_users  inputfile \n"
    "Usage 2 :bulk_users Extensions-start-number numbers dail-rule  [ password ]\n"
    "notice:[passowrd] is option( choice)\n"
    "------------------------------------------------------------------------\n\n";

/// An upload line of 33 fields: the number, the secret, all else empty.
inline std::string upload_line(const std::string& number, const std::string& secret = "pw") {
  return number + ",,,,,,,,,," + secret + std::string(22, ',') + "\n";
}

/// The full section of upload_line(number, secret).
inline std::string upload_section(const std::string& number, const std::string& secret = "pw") {
  return "\n\n[" + number + "]\ncid_number = " + number +
         "\ntransfer = \nmailbox = \ntype = \nqualify = yes\nhasdirectory = \ncall-limit = \n"
         "host = \ncallgroup  = 1\npickupgroup  = 1\ncontext = DLPN_\nfullname = \nsecret = " +
         secret +
         "\nhasvoicemail = \nvmsecret = \nemail = \ndelete = \nhassip = \nhasiax = \n"
         "dahdichan = \nhasmanager = \nnat = yes\ndtmfmode = \nhasagent = \ncallwaiting = \n"
         "videosupport = no\ntransport = \nencryption = \nsrtpcapable = no\ndisallow = \n"
         "allow = \n";
}

/// The template section of a generated number under SAMPLE_GENERAL_SETTINGS.
inline std::string generated_section(const std::string& number, const std::string& rule,
                                     const std::string& secret) {
  return "\n\n[" + number + "]\ncid_number = " + number + "\ntransfer = yes\nmailbox = " + number +
         "\ntype = friend\nqualify = yes\nhasdirectory = yes\ncall-limit = 4\nhost = dynamic\n"
         "callgroup  = 1\npickupgroup  = 1\ncontext = DLPN_" +
         rule + "\nfullname = " + number + "\nsecret = " + secret +
         "\nhasvoicemail = yes\nvmsecret = 1234\nemail = \ndelete = no\nhassip = yes\n"
         "hasiax = no\ndahdichan = \nhasmanager = no\nnat = no\ndtmfmode = rfc2833\n"
         "hasagent = no\ncallwaiting = yes\nvideosupport = no\ntransport = udp\n"
         "encryption = no\nsrtpcapable = no\ndisallow = all\nallow = ulaw,alaw\n";
}

/// `count` numbered sections from `first` up, as a PBX already holds them.
inline std::string configured_sections(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + text.
    const std::string number = std::to_string(n);
    text.append("[").append(number).append("]\ntype = friend\nsecret = s").append(number);
    text.append("\n\n");
  }
  return text;
}

}  // namespace bulk_users::testing
