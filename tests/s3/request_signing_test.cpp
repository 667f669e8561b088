// Signatures that are known: the examples of the signing algorithm's public description.
#include "stsimage/s3/request_signing.h"

#include <gtest/gtest.h>

using stsimage::s3::Credentials;
using stsimage::s3::encode_path;
using stsimage::s3::encode_query;
using stsimage::s3::Request;
using stsimage::s3::sha256_in_hexadecimal;
using stsimage::s3::sign;

namespace {

constexpr std::time_t day_of_examples = 1369353600;  // 2013-05-24 00:00:00 UTC

// The signature of a request to the examples' bucket.
std::string signature_of(Request request) {
    sign(request, "examplebucket.s3.amazonaws.com",
         {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""}, "us-east-1", day_of_examples);
    const std::string &authorization = request.headers["authorization"];
    return authorization.substr(authorization.rfind('=') + 1);
}

}  // namespace

TEST(RequestSigning, GetWithARange) {
    EXPECT_EQ(signature_of({"GET", "/test.txt", {}, {{"range", "bytes=0-9"}}, ""}),
              "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(RequestSigning, PutWithABodyAndAPathToEncode) {
    EXPECT_EQ(signature_of({"PUT",
                            "/test$file.text",
                            {},
                            {{"date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                            "Welcome to Amazon S3."}),
              "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
}

TEST(RequestSigning, GetWithAParameterWithoutValue) {
    EXPECT_EQ(signature_of({"GET", "/", {{"lifecycle", ""}}, {}, ""}),
              "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
}

TEST(RequestSigning, GetWithParameters) {
    EXPECT_EQ(signature_of({"GET", "/", {{"prefix", "J"}, {"max-keys", "2"}}, {}, ""}),
              "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST(RequestSigning, TokenIsSent) {
    Request request{"GET", "/", {}, {}, ""};
    sign(request, "host", {"key", "secret", "token"}, "region", day_of_examples);
    EXPECT_EQ(request.headers["x-amz-security-token"], "token");
    EXPECT_NE(request.headers["authorization"].find("x-amz-security-token"), std::string::npos);
    EXPECT_EQ(request.headers["authorization"].find("secret,"), std::string::npos);
}

TEST(RequestSigning, EncodingIsOfOneKind) {
    EXPECT_EQ(encode_path("/a b/%+~_-.\xc3\xb6"), "/a%20b/%25%2B~_-.%C3%B6");
    EXPECT_EQ(encode_query({{"b", "1/2"}, {"a=", ""}}), "a%3D=&b=1%2F2");
    EXPECT_EQ(sha256_in_hexadecimal(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
