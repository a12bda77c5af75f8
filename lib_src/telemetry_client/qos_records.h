// Host forms of the telemetry records described by the metalibs "qos_cs"
// (client to server) and "qos_ss" (server side). Field names and layouts are
// those of the metalibs; the checks below keep the two in step, and the
// metalib tests compare every offset against the blocks themselves.
// Every field is little-endian in memory; the packer (vyr/vyr_net.h) turns
// records into their big-endian net images.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- qos_cs macros ----------------------------------------------------------------
inline constexpr int QOS_CS_MAGIC = 30066;
inline constexpr int QOS_CS_MAX_QOSLIST = 32;
inline constexpr int QOS_CS_MAX_GAMESVR = 64;
inline constexpr int QOS_CS_MAX_CONNDIP = 32;
inline constexpr int BRELM_CS_STRING_LEN = 32;
inline constexpr int QOS_CS_MAX_REP = 8;
inline constexpr int QOS_CS_ADINFO_STR_LEN = 128;
inline constexpr int QOS_CS_ADINFO_BLOB_LEN = 512;
inline constexpr int QOS_CS_ADINFO_MAX_INT = 30;
inline constexpr int QOS_CS_ADINFO_MAX_STR = 10;
inline constexpr int QOS_MAX_RTT = 3000;
inline constexpr int QOS_MAX_STDDEV = 3000;
inline constexpr int QOS_RESFLAG_SCORE = 2;
inline constexpr int QOS_RESFLAG_QOSLIST = 4;
inline constexpr int QOS_RESFLAG_GAMESVR_LIST = 8;
inline constexpr int QOS_RESFLAG_CONNDIP_LIST = 16;
inline constexpr int QOS_APPEND_DESC_NO = 0;
inline constexpr int QOS_APPEND_DESC_POMVALE = 1;
inline constexpr int QOS_APPEND_DESC_COMM = 2;
inline constexpr int QOS_SPDTST_REQ = 1;
inline constexpr int QOS_SPDTST_RES = 2;
inline constexpr int QOS_GET_REQ = 3;
inline constexpr int QOS_GET_RES = 4;
inline constexpr int QOS_REP = 5;

// ---- qos_cs records ---------------------------------------------------------------
struct QOSCSPkgHead {
  uint16_t Magic;
  uint16_t HeadLen;  // filled by the packer in the image
  uint16_t BodyLen;  // filled by the packer in the image
  uint16_t Cmd;      // selects the body member
  int32_t ProtoVer;
  uint32_t Seq;
};

struct QOSCSTime {
  int32_t tv_sec;
  int32_t tv_usec;
};

struct QOSSpdTstReq {
  QOSCSTime CSendTime;
};

struct QOSSpdTstRes {
  QOSCSTime CSendTime;
  QOSCSTime SRecvTime;
  QOSCSTime SSendTime;
};

struct QOSSpdData {
  uint16_t Rtt;
  uint16_t StdDev;
  uint16_t LostRate;
  uint16_t Res;
};

struct QOSGetReq {
  int32_t BusinessID;
  uint16_t QosResFlag;
  uint16_t SpdFlag;  // count of SpdData (0 or 1)
  QOSSpdData SpdData;
};

struct QOSCSQos {
  int32_t QosID;
  int32_t QosVal;
  int32_t DurationTime;
};

struct QOSAppendDescNo {
  int32_t Res;
};

struct QosAdInfo {
  int32_t StatType;
  int32_t StatID;
  int32_t Reserved1;
  int32_t Reserved2;
  char IP[32];
  int32_t IntNum;
  int32_t IntList[QOS_CS_ADINFO_MAX_INT];
  int32_t StrNum;
  char StrList[QOS_CS_ADINFO_MAX_STR][QOS_CS_ADINFO_STR_LEN];
  int32_t Resvlen;
  char Resv[QOS_CS_ADINFO_BLOB_LEN];
  int32_t Bloblen;
  char Blob[QOS_CS_ADINFO_BLOB_LEN];
};

struct QOSAppendDescPomvale {
  int32_t Uin;
  int32_t Time;
  QosAdInfo AdInfo;
};

struct QOSAppendDescComm {
  int32_t IntNum;
  int32_t IntList[QOS_CS_ADINFO_MAX_INT];
  int32_t StrNum;
  char StrList[QOS_CS_ADINFO_MAX_STR][QOS_CS_ADINFO_STR_LEN];
};

union QOSAppendDesc {
  QOSAppendDescNo No;
  QOSAppendDescPomvale Pomvale;
  QOSAppendDescComm Comm;
};

struct QOSCSQosRep {
  int32_t QosID;
  int32_t QosVal;
  int32_t AppendDescFlag;  // selects the AppendDesc member
  QOSAppendDesc AppendDesc;
};

struct QosCSGameSvrList {
  char Mask[32];
  int32_t GameSvrNum;
  char GameSvrIPList[QOS_CS_MAX_GAMESVR][32];
};

struct QOSConndIPPortList {
  char ConndIP[32];
  uint32_t ConndPort;
};

struct QOSGetRes {
  uint16_t Score;
  uint16_t QosNum;
  uint16_t GroupID;
  uint16_t QosResFlag;
  QOSCSQos QosList[QOS_CS_MAX_QOSLIST];
  uint32_t ConndIPPortNum;
  QOSConndIPPortList ConndIPPortList[QOS_CS_MAX_CONNDIP];
  QosCSGameSvrList GameSvrList;
};

struct QOSRep {
  int32_t BusinessID;
  char CltID[BRELM_CS_STRING_LEN];
  char ServerID[BRELM_CS_STRING_LEN];
  int32_t QosNum;
  QOSCSQosRep QosList[QOS_CS_MAX_REP];
  int32_t Flag;  // since version 11
};

union QOSCSPkgBody {
  QOSSpdTstReq TestReq;
  QOSSpdTstRes TestRes;
  ::QOSGetReq QOSGetReq;
  ::QOSGetRes QOSGetRes;
  ::QOSRep QOSRep;
};

struct QOSCSPkg {
  QOSCSPkgHead Head;
  QOSCSPkgBody Body;
};

// ---- qos_ss macros ----------------------------------------------------------------
inline constexpr int QOS_SS_MAGIC = 30067;
inline constexpr int QOS_SS_MAX_QOSLIST = 32;
inline constexpr int BRELM_SS_STRING_LEN = 32;
inline constexpr int QOS_SS_MAX_REP = 8;
inline constexpr int QOS_SS_ADINFO_STR_LEN = 128;
inline constexpr int QOS_SS_ADINFO_BLOB_LEN = 512;
inline constexpr int QOS_SS_ADINFO_MAX_INT = 30;
inline constexpr int QOS_SS_ADINFO_MAX_STR = 10;
inline constexpr int QOS_SS_MAX_BUF_LEN = 256;
inline constexpr int QOS_SS_APPEND_DESC_NO = 0;
inline constexpr int QOS_SS_APPEND_DESC_POMVALE = 1;
inline constexpr int QOS_SS_APPEND_DESC_COMM = 2;
inline constexpr int QOS_SS_GET_REQ = 1;
inline constexpr int QOS_SS_GET_RES = 2;
inline constexpr int QOS_SS_REP = 3;

// ---- qos_ss records ---------------------------------------------------------------
struct QOSSSPkgHead {
  uint16_t Magic;
  uint16_t HeadLen;
  uint16_t BodyLen;
  uint16_t Cmd;
  int32_t Len;                    // since version 11; count of Buff
  char Buff[QOS_SS_MAX_BUF_LEN];  // since version 11
};

struct QOSSSQos {
  int32_t QosID;
  int32_t QosVal;
  int32_t DurationTime;
};

struct QOSSSAppendDescNo {
  int32_t Res;
};

struct QosSSAdInfo {
  int32_t StatType;
  int32_t StatID;
  int32_t Reserved1;
  int32_t Reserved2;
  char IP[32];
  int32_t IntNum;
  int32_t IntList[QOS_SS_ADINFO_MAX_INT];
  int32_t StrNum;
  char StrList[QOS_SS_ADINFO_MAX_STR][QOS_SS_ADINFO_STR_LEN];
  int32_t Resvlen;
  char Resv[QOS_SS_ADINFO_BLOB_LEN];
  int32_t Bloblen;
  char Blob[QOS_SS_ADINFO_BLOB_LEN];
};

struct QOSSSAppendDescPomvale {
  int32_t Uin;
  int32_t Time;
  QosSSAdInfo AdInfo;
};

struct QOSSSAppendDescComm {
  int32_t IntNum;
  int32_t IntList[QOS_SS_ADINFO_MAX_INT];
  int32_t StrNum;
  char StrList[QOS_SS_ADINFO_MAX_STR][QOS_SS_ADINFO_STR_LEN];
};

union QOSSSAppendDesc {
  QOSSSAppendDescNo No;
  QOSSSAppendDescPomvale Pomvale;
  QOSSSAppendDescComm Comm;
};

struct QOSSSQosRep {
  int32_t QosID;
  int32_t QosVal;
  int32_t AppendDescFlag;
  QOSSSAppendDesc AppendDesc;
};

struct QOSSSRep {
  int32_t BusinessID;
  uint32_t IP;
  char CltID[BRELM_SS_STRING_LEN];
  char ServerID[BRELM_SS_STRING_LEN];
  int32_t QosNum;
  QOSSSQosRep QosList[QOS_SS_MAX_REP];
};

struct QOSSSGetReq {
  int32_t BusinessID;
  uint32_t ReqIP;
  uint16_t ReqPort;
  uint16_t SpdScore;
  int32_t ProtoVer;
  uint32_t Seq;
  uint16_t QosResFlag;
  uint16_t Res;
};

struct QOSSSGetRes {
  int32_t BusinessID;
  uint32_t ReqIP;
  uint16_t ReqPort;
  uint16_t Score;
  int32_t ProtoVer;
  uint32_t Seq;
  uint16_t QosResFlag;
  uint16_t QosNum;
  QOSSSQos QosList[QOS_SS_MAX_QOSLIST];
};

union QOSSSPkgBody {
  QOSSSGetReq QosGetReq;
  QOSSSGetRes QosGetRes;
  QOSSSRep QosRep;
};

struct QOSSSPkg {
  QOSSSPkgHead Head;
  QOSSSPkgBody Body;
};

// ---- Layout checks ------------------------------------------------------------------
static_assert(sizeof(QOSCSPkgHead) == 16 && offsetof(QOSCSPkgHead, Seq) == 12);
static_assert(sizeof(QOSCSTime) == 8);
static_assert(sizeof(QOSSpdTstReq) == 8 && sizeof(QOSSpdTstRes) == 24);
static_assert(sizeof(QOSSpdData) == 8);
static_assert(sizeof(QOSGetReq) == 16 && offsetof(QOSGetReq, SpdData) == 8);
static_assert(sizeof(QOSCSQos) == 12 && sizeof(QOSAppendDescNo) == 4);
static_assert(sizeof(QosAdInfo) == 2488 && offsetof(QosAdInfo, IP) == 16 && offsetof(QosAdInfo, IntNum) == 48 &&
              offsetof(QosAdInfo, IntList) == 52 && offsetof(QosAdInfo, StrNum) == 172 &&
              offsetof(QosAdInfo, StrList) == 176 && offsetof(QosAdInfo, Resvlen) == 1456 &&
              offsetof(QosAdInfo, Resv) == 1460 && offsetof(QosAdInfo, Bloblen) == 1972 &&
              offsetof(QosAdInfo, Blob) == 1976);
static_assert(sizeof(QOSAppendDescPomvale) == 2496 && offsetof(QOSAppendDescPomvale, AdInfo) == 8);
static_assert(sizeof(QOSAppendDescComm) == 1408 && offsetof(QOSAppendDescComm, StrNum) == 124 &&
              offsetof(QOSAppendDescComm, StrList) == 128);
static_assert(sizeof(QOSAppendDesc) == 2496);
static_assert(sizeof(QOSCSQosRep) == 2508 && offsetof(QOSCSQosRep, AppendDesc) == 12);
static_assert(sizeof(QosCSGameSvrList) == 2084 && offsetof(QosCSGameSvrList, GameSvrNum) == 32 &&
              offsetof(QosCSGameSvrList, GameSvrIPList) == 36);
static_assert(sizeof(QOSConndIPPortList) == 36 && offsetof(QOSConndIPPortList, ConndPort) == 32);
static_assert(sizeof(QOSGetRes) == 3632 && offsetof(QOSGetRes, QosList) == 8 &&
              offsetof(QOSGetRes, ConndIPPortNum) == 392 && offsetof(QOSGetRes, ConndIPPortList) == 396 &&
              offsetof(QOSGetRes, GameSvrList) == 1548);
static_assert(sizeof(QOSRep) == 20140 && offsetof(QOSRep, CltID) == 4 && offsetof(QOSRep, ServerID) == 36 &&
              offsetof(QOSRep, QosNum) == 68 && offsetof(QOSRep, QosList) == 72 && offsetof(QOSRep, Flag) == 20136);
static_assert(sizeof(QOSCSPkgBody) == 20140);
static_assert(sizeof(QOSCSPkg) == 20156 && offsetof(QOSCSPkg, Body) == 16);

static_assert(sizeof(QOSSSPkgHead) == 268 && offsetof(QOSSSPkgHead, Len) == 8 && offsetof(QOSSSPkgHead, Buff) == 12);
static_assert(sizeof(QOSSSQos) == 12 && sizeof(QOSSSAppendDescNo) == 4);
static_assert(sizeof(QosSSAdInfo) == 2488 && offsetof(QosSSAdInfo, Blob) == 1976);
static_assert(sizeof(QOSSSAppendDescPomvale) == 2496 && sizeof(QOSSSAppendDescComm) == 1408);
static_assert(sizeof(QOSSSAppendDesc) == 2496 && sizeof(QOSSSQosRep) == 2508);
static_assert(sizeof(QOSSSRep) == 20140 && offsetof(QOSSSRep, CltID) == 8 && offsetof(QOSSSRep, ServerID) == 40 &&
              offsetof(QOSSSRep, QosNum) == 72 && offsetof(QOSSSRep, QosList) == 76);
static_assert(sizeof(QOSSSGetReq) == 24 && offsetof(QOSSSGetReq, ProtoVer) == 12 && offsetof(QOSSSGetReq, Res) == 22);
static_assert(sizeof(QOSSSGetRes) == 408 && offsetof(QOSSSGetRes, QosNum) == 22 &&
              offsetof(QOSSSGetRes, QosList) == 24);
static_assert(sizeof(QOSSSPkgBody) == 20140);
static_assert(sizeof(QOSSSPkg) == 20408 && offsetof(QOSSSPkg, Body) == 268);
