#pragma once

// A signer made once per process for the package targets: an RSA-2048 key, its certificate
// written to the scratch directory as the trusted certificate, and helpers that make a valid
// signature file and block for the inputs to damage.

#include "FuzzSupport.h"

#include "core/Uri.h"
#include "packaging/Packager.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZORBEL::fuzz
{
struct PackageSigner
{
    packaging::Signer signer;
    std::string certificatePath;
    std::string certificateUri;

    Uri trusted() const { return Uri(certificateUri.c_str()); }
};

inline const PackageSigner& packageSigner()
{
    static const PackageSigner* s_signer = []
    {
        auto* made = new PackageSigner();
        std::string error;
        made->signer.key = packaging::generateKey(error);
        if (!made->signer.key || !packaging::makeCertificate(made->signer.key.get(), "fuzz signer", 30, 5,
                                                             made->signer.certificate, error))
        {
            std::fprintf(stderr, "cannot make the fuzz signer: %s\n", error.c_str());
            std::abort();
        }
        made->certificatePath = scratchFile("signer.der");
        made->certificateUri = "file:" + made->certificatePath;
        if (!writeFile(made->certificatePath, made->signer.certificate.data(),
                       made->signer.certificate.size()))
            std::abort();
        return made;
    }();
    return *s_signer;
}

inline std::string asText(const packaging::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline packaging::Bytes asBytes(const std::string& text)
{
    return packaging::Bytes(text.begin(), text.end());
}

// The members of the template package.
inline std::vector<packaging::Member> templateMembers()
{
    return {
        {"demo/scripts/app.lua", asBytes("Application = {}\nfunction Application.onInitialize() end\n")},
        {"demo/assets/data.bin", asBytes(std::string(700, '\x5a'))},
        {"common/scripts/zorbel/zorbel.lua", asBytes("return {}\n")},
        {"demo/empty.txt", {}},
    };
}
} // namespace ZORBEL::fuzz
