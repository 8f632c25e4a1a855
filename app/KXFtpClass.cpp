/*
 * Registers the TKXFTP component class with the forms loader, so that a form description can
 * create it and set its properties and events by name. Each entry maps a property name to a member
 * pointer, either of the TLinkhold base or of TKXFTP itself. FirewallType is read through a table
 * of enumerator names. A class of this name is registered at most once.
 */
#include "app/KXFtpClass.h"

#include "net/KXFtp.h"
#include "framework/forms_loader.h"

namespace ftpmain {

using kxftp::TFirewallType;
using kxftp::TKXFTP;
using lhold::TLinkhold;
using px::FieldProperty;

void RegisterKXFtpClass() {
  // Returns early when a class named "TKXFTP" is already registered, so a second call neither adds
  // a duplicate nor replaces the first.
  if (px::FindComponentClass("TKXFTP")) return;
  px::TComponentClass c;
  c.Name = "TKXFTP";
  // Create makes a new TKXFTP with the owner it is given, which is how a form builds the
  // component.
  c.Create = [](px::TComponent* owner) -> px::TComponent* { return new TKXFTP(owner); };
  // Tag is bound to the TComponent base member, not to a TKXFTP field.
  c.Properties["Tag"] = FieldProperty(&px::TComponent::Tag);
  // Inherited from TLinkhold.
  c.Properties["Host"] = FieldProperty(&TLinkhold::Host);
  c.Properties["Port"] = FieldProperty(&TLinkhold::Port);
  c.Properties["TimeOut"] = FieldProperty(&TLinkhold::TimeOut);
  c.Properties["ReportLevel"] = FieldProperty(&TLinkhold::ReportLevel);
  c.Properties["OnDisconnect"] = FieldProperty(&TLinkhold::OnDisconnect);
  c.Properties["OnInvalidHost"] = FieldProperty(&TLinkhold::OnInvalidHost);
  c.Properties["OnHostResolved"] = FieldProperty(&TLinkhold::OnHostResolved);
  c.Properties["OnStatus"] = FieldProperty(&TLinkhold::OnStatus);
  c.Properties["OnConnectionFailed"] = FieldProperty(&TLinkhold::OnConnectionFailed);
  c.Properties["Proxy"] = FieldProperty(&TLinkhold::Proxy);
  c.Properties["ProxyPort"] = FieldProperty(&TLinkhold::ProxyPort);
  c.Properties["OnError"] = FieldProperty(&TLinkhold::OnError);
  c.Properties["OnConnectionRequired"] = FieldProperty(&TLinkhold::OnConnectionRequired);
  c.Properties["OnPacketRecvd"] = FieldProperty(&TLinkhold::OnPacketRecvd);
  c.Properties["OnPacketSent"] = FieldProperty(&TLinkhold::OnPacketSent);
  // TKXFTP's own; its OnConnect (after the login) hides the inherited one.
  c.Properties["OnConnect"] = FieldProperty(&TKXFTP::OnConnect);
  c.Properties["UserID"] = FieldProperty(&TKXFTP::UserID);
  c.Properties["Password"] = FieldProperty(&TKXFTP::Password);
  c.Properties["OnTransactionStart"] = FieldProperty(&TKXFTP::OnTransactionStart);
  c.Properties["OnTransactionStop"] = FieldProperty(&TKXFTP::OnTransactionStop);
  c.Properties["OnAuthenticationNeeded"] = FieldProperty(&TKXFTP::OnAuthenticationNeeded);
  c.Properties["OnAuthenticationFailed"] = FieldProperty(&TKXFTP::OnAuthenticationFailed);
  c.Properties["OnFailure"] = FieldProperty(&TKXFTP::OnFailure);
  c.Properties["OnSuccess"] = FieldProperty(&TKXFTP::OnSuccess);
  c.Properties["OnListItem"] = FieldProperty(&TKXFTP::OnListItem);
  c.Properties["OnUnSupportedFunction"] = FieldProperty(&TKXFTP::OnUnSupportedFunction);
  c.Properties["Vendor"] = FieldProperty(&TKXFTP::Vendor);
  c.Properties["ParseList"] = FieldProperty(&TKXFTP::ParseList);
  c.Properties["Passive"] = FieldProperty(&TKXFTP::Passive);
  // A form names the firewall type by one of these three strings, spelled exactly as here, and
  // each maps to its TFirewallType value.
  c.Properties["FirewallType"] = px::EnumProperty(&TKXFTP::FirewallType, std::vector<std::pair<std::string, TFirewallType>>{
                                                                             {"FTUser", TFirewallType::FTUser},
                                                                             {"FtOpen", TFirewallType::FtOpen},
                                                                             {"FtSite", TFirewallType::FtSite},
                                                                         });
  c.Properties["FWUserID"] = FieldProperty(&TKXFTP::FWUserID);
  c.Properties["FWPassword"] = FieldProperty(&TKXFTP::FWPassword);
  c.Properties["FWAuthenticate"] = FieldProperty(&TKXFTP::FWAuthenticate);
  // The class is registered last, with every property and event already filled in.
  px::RegisterComponentClass(std::move(c));
}

}  // namespace ftpmain
